#!/usr/bin/env bash
# system_unit_test.sh UNIT QUEUE_SERVICE_BINARY
# The system unit as `systemd-analyze verify` sees it, with ExecStart= pointed at the built
# binary, since the installed one need not exist here; any remark fails. It must read the
# config file that the package ships and that `queue-service pair` updates by default.
set -euo pipefail
export LC_ALL=C
unit=$1 binary=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ "$exec_start" = "/usr/bin/queue-service --config /etc/queue-service/queue-service.conf" ] \
    || fail "ExecStart=$exec_start"

# The unit's own name, in a folder of its own: verify reads its file name as its name.
sed "s|^ExecStart=/usr/bin/queue-service |ExecStart=$binary |" "$unit" > "$work/queue-service.service"
mkdir -m 700 "$work/runtime"
remarks=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify "$work/queue-service.service" 2>&1) \
    || fail "systemd-analyze: $remarks"
[ -z "$remarks" ] || fail "systemd-analyze: $remarks"
echo "the system unit verifies"

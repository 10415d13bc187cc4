#!/usr/bin/env bash
# session_failures_test.sh: the appliance's session where cage cannot show the board, with
# stand-ins for cage and the board: the renderer it picks for each kind of GPU, giving tty1
# back after quick failures in a row, and a stop that ends a cage that hangs.
set -euo pipefail
export LC_ALL=C
appliance=$(cd "$(dirname "$0")/../../packaging/appliance" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Drivers of the machine's DRM cards -> the renderer.
while read -r drivers expected; do
    sysfs=$work/sysfs-$drivers
    n=0
    for driver in ${drivers//+/ }; do
        [ "$driver" = none ] && continue
        mkdir -p "$sysfs/bus/pci/drivers/$driver" "$sysfs/class/drm/card$n/device"
        ln -s "$sysfs/bus/pci/drivers/$driver" "$sysfs/class/drm/card$n/device/driver"
        n=$((n + 1))
    done
    got=$("$appliance/pick-renderer" "$sysfs")
    [ "$got" = "$expected" ] || fail "$drivers: $got, not $expected"
done <<'ROWS'
i915 gles2
amdgpu gles2
nouveau gles2
bochs-drm pixman
virtio_gpu pixman
simpledrm pixman
ast pixman
simpledrm+i915 gles2
none pixman
ROWS
echo "the renderer: OpenGL on Intel, AMD and NVIDIA; pixman on the rest"

# Stand-ins: a board whose settings pass, and a cage given by CAGE_SCRIPT.
mkdir "$work/bin" "$work/state"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/order-board"
chmod 755 "$work/bin/order-board"
use_cage() { printf '#!/bin/sh\n%s\n' "$1" > "$work/bin/cage"; chmod 755 "$work/bin/cage"; }
session() { env PATH="$work/bin:/usr/bin:/bin" WLR_BACKENDS=headless "$appliance/session" "$work/state"; }

# A cage that cannot start: restarted four times, then the session gives up with status 3
# and one line that says why.
use_cage 'echo "cage: Failed to open any DRM device" >&2; exit 1'
statuses=""
for _ in 1 2 3 4 5; do
    status=0
    session 2> "$work/log" || status=$?
    statuses+="$status "
done
[ "$statuses" = "1 1 1 1 3 " ] || fail "exit statuses $statuses"
gave_up=$(grep -c 'gave up' "$work/log" || true)
[ "$gave_up" = 1 ] && grep -q 'gave up after 5 quick failures in a row, the last: cage ended with status 1 before the board started' "$work/log" \
    || fail "no one line saying why: $(cat "$work/log")"
echo "a cage that cannot start gives up after 5 tries: $(grep 'gave up' "$work/log")"

# A board that ran and was ended cleanly starts the count afresh.
use_cage 'echo 0 > "$5/board.status"; exit 0'
session 2> "$work/log" || fail "a clean end gave $?"
[ ! -e "$work/state/quick-failures" ] || fail "the count outlived a clean end"

# A cage that ignores SIGTERM and never starts the board: the stop ends it within seconds.
use_cage 'trap "" TERM; exec sleep 300'
env PATH="$work/bin:/usr/bin:/bin" WLR_BACKENDS=headless "$appliance/session" "$work/state" 2> "$work/log" &
pid=$!
for _ in $(seq 100); do pgrep -x sleep -P "$pid" >/dev/null && break; sleep 0.1; done
started=$SECONDS
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
took=$((SECONDS - started))
[ "$status" = 0 ] || fail "the stopped session exited $status: $(cat "$work/log")"
[ "$took" -le 8 ] || fail "the stop took $took s"
if pgrep -x sleep -P "$pid" >/dev/null; then fail "the hung cage is still there"; fi
grep -q 'cage did not end when asked; killed it' "$work/log" || fail "no line about the hung cage: $(cat "$work/log")"
echo "a hung cage ends within $took s of the stop"

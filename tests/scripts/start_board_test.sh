#!/usr/bin/env bash
# start_board_test.sh BUILD_DIR
# scripts/start-board.sh, as scripts/run-board.sh runs it: the board with the demo service it
# starts. SIGTERM or SIGHUP to the script must end the board and the service alike. Runs in a
# network namespace of its own, so that 127.0.0.1:8080 is free and nothing else is reached.
set -euo pipefail
export LC_ALL=C
build=$(realpath "$1")
repo=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "${2:-}" != --inside-network-namespace ]; then
    exec unshare --map-root-user --net "$0" "$build" --inside-network-namespace
fi
ip link set lo up

work=$(mktemp -d)
leftovers=()
cleanup() {
    for pid in "${leftovers[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data
# Under AddressSanitizer a board ended by a signal still exits through its leak check.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

alive() { kill -0 "$1" 2>/dev/null; }
wait_until() {  # SECONDS COMMAND...
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

for signal in TERM HUP; do
    log=$work/$signal.log
    "$repo/scripts/start-board.sh" "$build" > "$log" 2>&1 &
    script=$!
    wait_until 30 grep -q '^_closedOrders: ' "$log" || fail "SIG$signal: the board showed no queue within 30 s: $(cat "$log")"
    service=$(sed -n 's/.*started the demo kitchen .*(pid \([0-9]*\),.*/\1/p' "$log")
    board=$(pgrep -P "$script" -x order-board) || fail "SIG$signal: no board under the script"
    leftovers+=("$board" "$service")
    [ -n "$service" ] && alive "$service" || fail "SIG$signal: no demo service started: $(cat "$log")"

    kill -"$signal" "$script"
    wait_until 15 eval '! alive "$script" && ! alive "$board" && ! alive "$service"' \
        || fail "SIG$signal: still running 15 s later: script $(alive "$script" && echo yes || echo no)," \
                "board $(alive "$board" && echo yes || echo no), service $(alive "$service" && echo yes || echo no)"
    wait "$script" 2>/dev/null || true
    echo "SIG$signal: script, board and service all ended"
done

#!/usr/bin/env bash
# screen_kept_on_test.sh path/to/order-board
# The real board on an Xvfb server with no session bus: while it runs, `xset q` shows the
# screensaver off; after SIGTERM, and after a board killed with -9 and started again, it
# shows the user's settings exactly as they were. (Xvfb has no DPMS extension: the DPMS half
# is covered through the seam in blanking_hold_test.)
set -euo pipefail
export LC_ALL=C
board=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xset xprop xwininfo; do
    command -v "$tool" >/dev/null || fail "$tool is missing; scripts/install-deps.sh tests installs it"
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

exec 3> "$work/display"
# -noreset: the server would forget the settings whenever its last client leaves.
Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 2> "$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(cat "$work/display")
# The X server's own settings are the only way left to keep the screen on.
unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$work/config
# Under AddressSanitizer, what the X and font libraries keep until exit would fail the exit
# status this test checks; leaks are the unit tests' business.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

blanking() { xset q | sed -n '/^Screen Saver:/,/^Colors:/p;/^DPMS/,$p'; }
xset s 600 300
xset s noblank
users=$(blanking)
grep -q 'timeout:  600    cycle:  300' <<< "$users" || fail "xset did not take the user's settings: $users"

held() { cat "$work/board.log" 2>/dev/null | grep -c '^screen kept on: ' || true; }
start_board() {
    local before
    before=$(held)
    "$board" 2>> "$work/board.log" &
    board_pid=$!
    pids+=("$board_pid")
    # The board holds the screen once its first frame is out, and says so.
    for _ in $(seq 100); do
        [ "$(held)" -gt "$before" ] && break
        kill -0 "$board_pid" 2>/dev/null || fail "the board exited: $(cat "$work/board.log")"
        sleep 0.1
    done
    xwininfo -root -tree | grep -q '"Orders"' || fail "no board window 10 s after the start"
    blanking | grep -q 'timeout:  0 ' || fail "the screensaver is on while the board runs: $(blanking)"
    grep -q '^screen kept on: the X screensaver and display power saving are off$' "$work/board.log" \
        || fail "the board did not say what keeps the screen on: $(cat "$work/board.log")"
}
stop_board() {
    kill -TERM "$board_pid"
    status=0
    wait "$board_pid" || status=$?
    [ "$status" -eq 0 ] || fail "the board exited with $status on SIGTERM: $(cat "$work/board.log")"
}
expect_users_settings() {
    [ "$(blanking)" = "$users" ] || fail "$1: blanking is $(blanking), not as before: $users"
    if xprop -root _ORDER_BOARD_BLANKING | grep -q '='; then fail "$1: the board left its stash on the display"; fi
}

start_board
blanking | grep -q 'cycle:  300' || fail "the board changed more than the timeout: $(blanking)"
stop_board
expect_users_settings "after SIGTERM"

# Killed outright, it can put nothing back; the board started after it must.
start_board
kill -9 "$board_pid"
wait "$board_pid" || true
start_board
stop_board
expect_users_settings "after kill -9 and a new board"
echo "screen kept on while the board ran, and put back as it was"

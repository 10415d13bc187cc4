#!/usr/bin/env bash
# input_under_cage_test.sh path/to/order-board
# The appliance's session with cage on its X11 backend, in an Xvfb window, so that a real
# pointer reaches the board: xdotool moves it over the board and double-clicks twice. The
# board's own protocol log (WAYLAND_DEBUG) shows that the pointer is hidden whenever it enters
# (a null cursor, never a cursor image) and that no double tap makes the board smaller than
# the output: every frame it draws is the output's size.
set -euo pipefail
export LC_ALL=C
board=$1
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=tests/appliance/cage_test_support.sh
source "$here/cage_test_support.sh" Xvfb xdotool xwininfo
mkdir -p "$work/config"
chmod a+rx "$work/config"

# -ac: cage's user may connect; the server listens on its own socket only. -noreset: a
# server that resets when its last client leaves refuses connections meanwhile.
exec 3> "$work/display"
Xvfb -displayfd 3 -ac -noreset -nolisten tcp -screen 0 1280x1024x24 2> "$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=:$(cat "$work/display")
export DISPLAY

state=$work/runtime/state
"${as_user[@]}" mkdir "$state"
session_environment x11 DISPLAY="$DISPLAY" XDG_CONFIG_HOME="$work/config" WAYLAND_DEBUG=client
"${as_user[@]}" "${cage_env[@]}" "$work/libexec/session" "$state" 2> "$work/session.log" &
session=$!
pids+=("$session")

# cage's output is a window of the X server; the board is in it once it has drawn a frame.
output=""
for _ in $(seq 200); do
    output=$(xwininfo -root -children | awk '/[0-9]+x[0-9]+\+/ {print $1; exit}')
    [ -n "$output" ] && grep -q 'wl_surface@[0-9]*\.commit' "$work/session.log" && break
    kill -0 "$session" 2>/dev/null || fail "the session ended: $(grep -v '^\[' "$work/session.log")"
    sleep 0.1
done
[ -n "$output" ] || fail "no cage window on the X server: $(grep -v '^\[' "$work/session.log")"
size=$(xwininfo -id "$output" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')

protocol() { grep -c "$1" "$work/session.log" || true; }
double_click() {
    local before
    before=$(protocol "$1")
    xdotool mousemove --window "$output" 400 300 click --repeat 2 --delay 80 1
    for _ in $(seq 50); do [ "$(protocol "$1")" -gt "$before" ] && break; sleep 0.1; done
    [ "$(protocol "$1")" -gt "$before" ] || fail "a double tap brought no $1: $(grep -v '^\[' "$work/session.log" | tail -5)"
    sleep 0.5  # the frames that follow
}
xdotool mousemove --window "$output" 300 200
double_click 'xdg_toplevel@[0-9]*\.set_fullscreen'
double_click 'xdg_toplevel@[0-9]*\.unset_fullscreen'

# Each enter is answered by a null cursor, the last word on the cursor until the next enter.
cursor_after_enters=$(awk '/wl_pointer@[0-9]+\.enter\(/ {if (last != "") print last; last = "none"}
    /wl_pointer@[0-9]+\.set_cursor\(/ {last = ($0 ~ /, nil, 0, 0\)/) ? "null" : "image"}
    END {print last}' "$work/session.log" | sort -u)
[ "$cursor_after_enters" = null ] || fail "not a null cursor after each enter of the pointer: $cursor_after_enters"
# The board's buffers: frames of the output's size, and the transparent pixel that it sets just
# before the null cursor (Qt would not send the null cursor without a change). No cursor image.
sizes=$(buffer_sizes "$work/session.log")
[ "$(grep -vx 1x1 <<< "$sizes")" = "$size" ] || fail "buffers other than the output's $size: $sizes"
echo "the pointer is hidden over the board: a null cursor whenever it enters, and no cursor image"
echo "after two double taps every frame is still the output's $size"

kill -TERM "$session"
status=0
wait "$session" || status=$?
[ "$status" -eq 0 ] || fail "the session exited $status on SIGTERM: $(grep -v '^\[' "$work/session.log")"

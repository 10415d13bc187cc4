#!/usr/bin/env bash
# appliance_under_cage_test.sh path/to/order-board path/to/queue-service path/to/compositor-answers
# The appliance's session (packaging/appliance) run the way its unit runs it, with cage's
# headless backend and the real queue service, as an unprivileged user: the board fills the
# output from its first frame with both panels, has no OpenGL (Mesa, LLVM) loaded, says what
# keeps the screen on, shows an order added through the API within 1 s (live), and comes back
# under the unit's restart settings after kill -9 and after cage froze with SIGSTOP; SIGTERM ends board and cage cleanly, and a
# bad setting is not restarted.
# ORDER_BOARD_SHOTS=DIR keeps the screenshots there.
set -euo pipefail
export LC_ALL=C
board=$1
service=$2
answers=$3
here=$(cd "$(dirname "$0")" && pwd)
appliance=$here/../../packaging/appliance
unit=$appliance/order-board-appliance.service

# shellcheck source=tests/appliance/cage_test_support.sh
source "$here/cage_test_support.sh" grim convert curl

# grim on cage 0.1.4 returns the first frame forever unless the output is rotated; twice
# turns it upright again, and grim's picture is upright either way.
printf '#!/bin/sh\nexec %s -r -r "$@"\n' "$(command -v cage)" > "$work/bin/cage"
chmod 755 "$work/bin/cage"

# The real queue service on a free port.
"$service" --listen 127.0.0.1:0 --db "$work/queue.sqlite3" 2> "$work/service.log" &
pids+=($!)
for _ in $(seq 100); do
    port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\),.*|\1|p' "$work/service.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || fail "queue-service did not start: $(cat "$work/service.log")"
api=http://127.0.0.1:$port/api/v1

# The appliance's own config file, pointed at that service.
config=$work/config/order-board/order-board.conf
mkdir -p "$(dirname "$config")"
cp "$appliance/order-board.conf" "$config"
echo "url=$api/queue" >> "$config"
chmod -R a+rX "$work/config"

# The unit's settings, applied the way systemd applies them: this machine has no systemd to
# run the unit itself.
setting() { sed -n "s/^$1=//p" "$unit"; }
[ "$(setting Restart)" = on-failure ] || fail "Restart=$(setting Restart)"
restart_sec=$(setting RestartSec)
restart_sec=${restart_sec%s}
grep -qw 2 <<< "$(setting RestartPreventExitStatus)" || fail "a bad setting (exit 2) would be restarted"
[ "$(setting KillMode)" = mixed ] || fail "KillMode=$(setting KillMode): SIGTERM would reach cage, which aborts on it"
[ "$(basename "$(setting ExecStart)")" = session ] || fail "ExecStart=$(setting ExecStart)"
[ "$(setting Environment)" = XDG_CONFIG_HOME=/etc/order-board-appliance ] \
    || fail "the unit does not point the board at the packaged config: Environment=$(setting Environment)"
state=$work/runtime/state
"${as_user[@]}" mkdir "$state"
cp "$answers" "$work/bin/compositor-answers"
session_environment headless XDG_CONFIG_HOME="$work/config" WAYLAND_DEBUG=client \
    COMPOSITOR_ANSWERS="$work/bin/compositor-answers"
: > "$work/starts"
# Restart=on-failure: again after an exit status other than 0 or one of
# RestartPreventExitStatus=, and after death by a signal.
supervise() {
    while :; do
        "${as_user[@]}" "${cage_env[@]}" RUNTIME_DIRECTORY="$state" "$work/libexec/session" 2>> "$work/session.log" &
        echo "start $!" >> "$work/starts"
        status=0
        wait $! || status=$?
        echo "exit $status" >> "$work/starts"
        [ "$status" -ne 0 ] && ! grep -qw "$status" <<< "$(setting RestartPreventExitStatus)" || return 0
        sleep "$restart_sec"
    done
}
session_pid() { sed -n 's/^start //p' "$work/starts" | tail -1; }
board_pid() { cat "$state/board.pid" 2>/dev/null; }
board_lines() { grep -v '^\[' "$work/session.log" | tail -"${1:-5}"; }  # without the protocol

shot=$work/shot.png
grab() {
    "${as_user[@]}" env WAYLAND_DISPLAY=wayland-0 XDG_RUNTIME_DIR="$work/runtime" grim "$work/runtime/shot.png" 2>/dev/null \
        && cp "$work/runtime/shot.png" "$shot"
}
keep_shot() { [ -z "${ORDER_BOARD_SHOTS:-}" ] || cp "$shot" "$ORDER_BOARD_SHOTS/$1.png"; }
# The board fills the 1280 x 720 output, amber on the left and green on the right, to every edge.
fills_output() {
    [ "$(convert "$shot" -format '%wx%h %[pixel:p{2,2}] %[pixel:p{2,717}] %[pixel:p{637,360}] %[pixel:p{1277,2}] %[pixel:p{1277,717}] %[pixel:p{643,360}]' info:)" \
        = "1280x720 srgb(255,193,7) srgb(255,193,7) srgb(255,193,7) srgb(76,175,80) srgb(76,175,80) srgb(76,175,80)" ]
}
# Anything but amber in the left panel's list, below its header and rule.
left_list_shows_orders() { [ "$(convert "$shot" -crop 592x600+24+96 +repage -format %k info:)" -gt 1 ]; }
wait_for_board() {  # SECONDS: until a screenshot shows the board filling the output
    local deadline=$((SECONDS + $1))
    until grab && fills_output; do
        [ "$SECONDS" -lt "$deadline" ] || fail "no board filling the output within $1 s: $(board_lines 20)"
        sleep 0.1
    done
}
wait_for_frame_after() {  # LINE: the stamp of the board's first frame after that log line
    local frame=""
    for _ in $(seq 100); do
        frame=$(first_frame_after "$work/session.log" "$1")
        [ -n "$frame" ] && break
        sleep 0.1
    done
    [ -n "$frame" ] || fail "no new frame of the board within 10 s: $(board_lines)"
    echo "$frame"
}

supervise &
supervisor=$!
pids+=("$supervisor")
wait_for_board 30
keep_shot appliance_started
echo "the board fills the output, both panels in their colours"

# Every buffer the board ever handed cage is the output's size: the first frame filled it too.
[ "$(buffer_sizes "$work/session.log")" = 1280x720 ] \
    || fail "buffers other than the output's size: $(buffer_sizes "$work/session.log")"
echo "each of its frames was 1280x720, the first one too"

# A board that paints with the CPU needs no OpenGL: Mesa and LLVM stay out of it.
if grep -E 'libLLVM|_dri\.so|libEGL_mesa' "/proc/$(board_pid)/maps"; then
    fail "the board loaded Mesa's OpenGL under cage"
fi
echo "Mesa and LLVM are not loaded: PSS $(awk '/^Pss:/ {print $2}' "/proc/$(board_pid)/smaps_rollup") kB"

grep -qx 'screen kept on: cage never blanks it' "$work/session.log" \
    || fail "no line saying what keeps the screen on: $(board_lines 20)"
if grep -v '^\[' "$work/session.log" | grep -i -E 'screen ?saver|dbus|d-bus|x display|dpms'; then
    fail "the desktop's screensaver code spoke under cage"
fi

# An order added through the API shows within 1 s: the board follows the event stream.
log_lines=$(wc -l < "$work/session.log")
posted=$(stamp)
curl -fsS -X POST -H 'Content-Type: application/json' -d '{"number": "A17"}' "$api/orders" > /dev/null
frame=$(wait_for_frame_after "$log_lines")
shown=$(since "$posted" "$frame")
grab && left_list_shows_orders || fail "the new order is not on screen: $(board_lines)"
keep_shot appliance_order
[ "$shown" -lt 1000 ] || fail "the new order was on screen only $shown ms after it was added"
echo "the new order was on screen $shown ms after it was added"

# kill -9: the session exits as the board did, and the unit's rule brings it back.
log_lines=$(wc -l < "$work/session.log")
killed=$(stamp)
kill -9 "$(board_pid)"
frame=$(wait_for_frame_after "$log_lines")
back=$(since "$killed" "$frame")
wait_for_board 5
left_list_shows_orders || fail "the board came back without the order"
[ "$back" -lt 5000 ] || fail "the board was back only $back ms after kill -9"
grep -qx 'exit 137' "$work/starts" || fail "the session did not exit as the killed board: $(cat "$work/starts")"
echo "after kill -9 the board was back on screen in $back ms"

# A frozen cage keeps its last frame while the board pings on: the session's watch notices
# that cage answers no round trip, kills it and the board with one line, and the unit's rule
# starts both again.
old_board=$(board_pid)
frozen=$SECONDS
kill -STOP "$(pgrep -x cage -P "$(session_pid)")"
until [ -n "$(board_pid)" ] && [ "$(board_pid)" != "$old_board" ]; do
    [ $((SECONDS - frozen)) -lt 30 ] || fail "no new board within 30 s of a frozen cage: $(board_lines)"
    sleep 0.2
done
wait_for_board 20
left_list_shows_orders || fail "the board came back without the order"
back=$((SECONDS - frozen))
[ "$back" -le 30 ] || fail "the board was back only $back s after cage froze"
[ "$(grep -c 'cage did not answer' "$work/session.log")" = 1 ] \
    || fail "not one line saying why: $(grep order-board-appliance "$work/session.log")"
echo "after cage froze the board was back on screen in $back s: $(grep 'cage did not answer' "$work/session.log")"

# systemctl stop: SIGTERM to the session alone (KillMode=mixed). The board ends, cage ends
# by itself, nothing is started again.
kill -TERM "$(session_pid)"
wait "$supervisor" || fail "the supervisor failed"
[ "$(tail -1 "$work/starts")" = "exit 0" ] || fail "stopped, the session exited: $(cat "$work/starts")"
[ "$(cat "$state/board.status")" = 0 ] || fail "the board exited $(cat "$state/board.status") on SIGTERM"
if grep 'cage ended' "$work/session.log"; then fail "cage did not end cleanly"; fi
left=$(leftovers)
[ -z "$left" ] || fail "left running after the stop: $(ps -o pid,args -p "$left")"
echo "stopped with SIGTERM: board and cage ended cleanly, nothing started again"

# A bad setting: exit 2 before cage starts, its reason in the log, no restart.
echo "period=ten" >> "$config"
: > "$work/starts"
: > "$work/session.log"
supervise &
supervisor=$!
pids+=("$supervisor")
for _ in $(seq 100); do kill -0 "$supervisor" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$supervisor" 2>/dev/null; then fail "a bad setting was started again: $(cat "$work/starts")"; fi
[ "$(grep -c '^exit' "$work/starts")" -eq 1 ] && [ "$(tail -1 "$work/starts")" = "exit 2" ] \
    || fail "a bad setting gave $(cat "$work/starts")"
[ "$(wc -l < "$work/session.log")" -eq 1 ] && grep -q "$config:.*period" "$work/session.log" \
    || fail "not one line naming the file and the setting: $(cat "$work/session.log")"
echo "a bad setting ends the session with 2 before cage starts, and is not restarted: $(cat "$work/session.log")"

#!/usr/bin/env bash
# bench/appliance/run.sh [BUILD_DIR] [RUNS]
# The appliance's memory and start-up, alternating runs:
#  - under cage: the appliance's session (packaging/appliance) with cage's headless backend,
#    as an unprivileged user; time from cage's start to the board's first full-size frame
#    (its first wl_surface commit, from the board's WAYLAND_DEBUG log; every frame it draws is
#    1280x720), then PSS of cage and of the board once the board has settled;
#  - under X: the board with --full-screen on Xvfb (1280x720) with openbox; PSS of Xvfb,
#    openbox and the board.
# PSS shares each library page among the processes that map it, so other Qt programs running
# on the machine lower both sides alike; run it on a calm machine, as root or as a user.
set -euo pipefail
export LC_ALL=C
build=${1:-build}
runs=${2:-7}
settle=4  # seconds after the first frame before memory is read
board=$build/src/order-board
[ -x "$board" ] || { echo "no $board: build the order-board target first" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=tests/appliance/cage_test_support.sh
source "$here/../../tests/appliance/cage_test_support.sh" Xvfb openbox
mkdir -p "$work/config/order-board"
# Nothing answers on this port: the board shows its empty panels, as before a first poll.
echo "url=http://127.0.0.1:9/api/v1/queue" > "$work/config/order-board/order-board.conf"
chmod -R a+rX "$work/config"
# cage's start, in the clock of the board's protocol log.
printf '#!/bin/bash\necho $(( ${EPOCHREALTIME/./} %% 4294967296 )) > %s\nexec %s "$@"\n' \
    "$work/runtime/cage_started" "$(command -v cage)" > "$work/bin/cage"
chmod 755 "$work/bin/cage"

pss() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup"; }
wait_for() {  # wait_for FILE PATTERN: up to 20 s
    for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    fail "no '$2' in $1: $(grep -v '^\[' "$1" | tail -5)"
}

under_cage() {  # prints: start-up ms, cage PSS kB, board PSS kB
    local state=$work/runtime/state log=$work/cage.log
    rm -rf "$state" "$work/runtime/cage_started"
    "${as_user[@]}" mkdir "$state"
    session_environment headless XDG_CONFIG_HOME="$work/config" WAYLAND_DEBUG=client
    "${as_user[@]}" "${cage_env[@]}" "$work/libexec/session" "$state" 2> "$log" &
    local session=$!
    pids+=("$session")
    local frame=""
    for _ in $(seq 200); do
        frame=$(first_frame_after "$log" 0)
        [ -n "$frame" ] && break
        sleep 0.1
    done
    [ -n "$frame" ] || fail "no frame from the board: $(grep -v '^\[' "$log" | tail -5)"
    [ "$(buffer_sizes "$log")" = 1280x720 ] || fail "frames other than 1280x720: $(buffer_sizes "$log")"
    sleep "$settle"
    local cage_pid board_pid
    cage_pid=$(pgrep -P "$session" -x cage)
    board_pid=$(cat "$state/board.pid")
    echo "$(since "$(cat "$work/runtime/cage_started")" "$frame") $(pss "$cage_pid") $(pss "$board_pid")"
    kill -TERM "$session"
    wait "$session" || fail "the session did not end cleanly"
}

under_x() {  # prints: Xvfb PSS, openbox PSS, board PSS (kB)
    exec 3> "$work/display"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x720x24 2> "$work/xvfb.log" &
    local xvfb=$!
    pids+=("$xvfb")
    wait_for "$work/display" .
    local display
    display=:$(cat "$work/display")
    DISPLAY=$display openbox > /dev/null 2>&1 &
    local openbox=$!
    pids+=("$openbox")
    sleep 0.5
    env -i PATH=/usr/bin:/bin HOME="$work" DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" \
        "$work/bin/order-board" --full-screen 2> "$work/x.log" &
    local board_pid=$!
    pids+=("$board_pid")
    wait_for "$work/x.log" '^screen kept on'
    sleep "$settle"
    echo "$(pss "$xvfb") $(pss "$openbox") $(pss "$board_pid")"
    kill -TERM "$board_pid" "$openbox" "$xvfb"
    wait "$board_pid" "$openbox" "$xvfb" 2>/dev/null || true
}

declare -a startup cage_pss cage_board_pss x_total_pss x_board_pss
for ((i = 0; i < runs; i++)); do
    under_cage > "$work/result"
    read -r ms cage_kb board_kb < "$work/result"
    startup+=("$ms")
    cage_pss+=("$((cage_kb + board_kb))")
    cage_board_pss+=("$board_kb")
    under_x > "$work/result"
    read -r xvfb_kb openbox_kb xboard_kb < "$work/result"
    x_total_pss+=("$((xvfb_kb + openbox_kb + xboard_kb))")
    x_board_pss+=("$xboard_kb")
    echo "run $((i + 1)): cage start to first frame $ms ms; cage $cage_kb + board $board_kb kB;" \
        "Xvfb $xvfb_kb + openbox $openbox_kb + board $xboard_kb kB" >&2
done

summary() {  # NAME UNIT VALUES...: median and range
    local name=$1 unit=$2
    shift 2
    printf '%s\n' "$@" | sort -g | awk -v name="$name" -v unit="$unit" \
        '{a[NR] = $1} END {printf "%-40s median %6d %s  (%d to %d, %d runs)\n", name, a[int((NR + 1) / 2)], unit, a[1], a[NR], NR}'
}
summary "cage start to first full-size frame" ms "${startup[@]}"
summary "PSS cage + board" kB "${cage_pss[@]}"
summary "PSS board under cage" kB "${cage_board_pss[@]}"
summary "PSS Xvfb + openbox + board" kB "${x_total_pss[@]}"
summary "PSS board under Xvfb + openbox" kB "${x_board_pss[@]}"

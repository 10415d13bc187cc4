#!/usr/bin/env bash
# bench/appliance/run.sh [BUILD_DIR] [RUNS]
# The appliance's memory and start-up, the board with its default options beside a bare Qt
# Widgets window (bench/board/bare_window.cpp), alternating runs:
#  - under cage: the appliance's session (packaging/appliance) with cage's headless backend,
#    as an unprivileged user, running the board or the bare window; time from cage's start to
#    the client's first full-size frame (its first wl_surface commit, from its WAYLAND_DEBUG
#    log; the board's every frame is 1280x720), then PSS of cage and of the client once it has settled;
#  - under X: on Xvfb (1280x720) with openbox, both in full screen, time from exec to the first
#    painted frame (the *_first_frame builds of each, which print when it was done), then PSS
#    of Xvfb, openbox and the client left running.
# PSS shares each library page among the processes that map it, so other Qt programs running
# on the machine lower both sides alike; run it on a calm machine, as root or as a user.
set -euo pipefail
export LC_ALL=C
build=${1:-build}
runs=${2:-7}
settle=4  # seconds after the first frame before memory is read
board=$build/src/order-board
bench=$build/bench/board
for program in "$board" "$bench/bare_window" "$bench/board_first_frame" "$bench/bare_window_first_frame"; do
    [ -x "$program" ] || { echo "no $program: build its target first" >&2; exit 1; }
done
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
# The session runs whatever is $work/bin/order-board: the board, or this stand-in.
cp "$bench/bare_window" "$work/bin/bare_window"
printf '#!/bin/sh\n[ "${1:-}" = --check-config ] && exit 0\nexec %s "$@"\n' "$work/bin/bare_window" \
    > "$work/bin/bare-window-session"
chmod 755 "$work/bin/bare-window-session"
cp "$work/bin/order-board" "$work/bin/board"

pss() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup"; }
wait_for() {  # wait_for FILE PATTERN: up to 20 s
    for _ in $(seq 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    fail "no '$2' in $1: $(grep -v '^\[' "$1" | tail -5)"
}

under_cage() {  # under_cage board|bare-window-session; prints: start-up ms, cage PSS kB, client PSS kB
    local state=$work/runtime/state log=$work/cage.log
    cp "$work/bin/$1" "$work/bin/order-board"
    # A new log file: a client of the run before that is still on its way out keeps writing
    # to the old one, and its frames would pass for this run's.
    rm -rf "$state" "$work/runtime/cage_started" "$log"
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
    [ -n "$frame" ] || fail "no frame from $1: $(grep -v '^\[' "$log" | tail -5)"
    # The bare window draws its own size first, before cage's; the board starts full size.
    [ "$1" != board ] || [ "$(buffer_sizes "$log")" = 1280x720 ] \
        || fail "frames other than 1280x720: $(buffer_sizes "$log")"
    sleep "$settle"
    local cage_pid board_pid
    cage_pid=$(pgrep -P "$session" -x cage)
    board_pid=$(cat "$state/board.pid")
    local ms
    ms=$(since "$(cat "$work/runtime/cage_started")" "$frame")
    # since() counts modulo 2^32 us, so a frame stamped before cage's start shows as ~71 min.
    (( ms < 60000 )) || fail "the first frame of $1 is stamped before cage started"
    echo "$ms $(pss "$cage_pid") $(pss "$board_pid")"
    kill -TERM "$session"
    wait "$session" || fail "the session did not end cleanly"
}

first_frame_ms() {  # first_frame_ms PROGRAM ARGS...: from exec to its first frame, which it
    # prints before it exits; the way out is no part of start-up, as under cage
    local start=$EPOCHREALTIME frame
    frame=$("${x_env[@]}" "$@" 2> /dev/null) || fail "$1 exited with $?"
    echo $(( (frame - ${start/./}) / 1000 ))
}

settled_pss() {  # settled_pss PROGRAM ARGS...: PSS in kB of it, alone on the display, once it has
    # settled, and of Xvfb + openbox meanwhile
    "${x_env[@]}" "$@" 2> "$work/x.log" &
    local pid=$!
    pids+=("$pid")
    sleep "$settle"
    kill -0 "$pid" || fail "$1 exited: $(tail -5 "$work/x.log")"
    echo "$(pss "$pid") $(($(pss "$xvfb") + $(pss "$openbox")))"
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
}

under_x() {  # under_x RUN; prints: board start-up ms, bare start-up ms; PSS kB of Xvfb + openbox
    # beside the board, of the board, of the bare window
    exec 3> "$work/display"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x720x24 2> "$work/xvfb.log" &
    local xvfb=$!
    pids+=("$xvfb")
    wait_for "$work/display" .
    x_env=(env -i PATH=/usr/bin:/bin HOME="$work" DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb
           XDG_CONFIG_HOME="$work/config")
    "${x_env[@]}" openbox > /dev/null 2>&1 &
    local openbox=$!
    pids+=("$openbox")
    sleep 0.5
    local board_ms bare_ms
    # The first client on a fresh display starts faster than the next: each goes first in turn.
    if (( $1 % 2 )); then bare_ms=$(first_frame_ms "$bench/bare_window_first_frame" --full-screen); fi
    board_ms=$(first_frame_ms "$bench/board_first_frame" --full-screen)
    if (( $1 % 2 == 0 )); then bare_ms=$(first_frame_ms "$bench/bare_window_first_frame" --full-screen); fi
    local board_kb x_kb bare_kb
    read -r board_kb x_kb < <(settled_pss "$work/bin/board" --full-screen)
    read -r bare_kb _ < <(settled_pss "$work/bin/bare_window" --full-screen)
    echo "$board_ms $bare_ms $x_kb $board_kb $bare_kb"
    kill -TERM "$openbox" "$xvfb"
    wait "$openbox" "$xvfb" 2>/dev/null || true
}

declare -a startup bare_startup cage_pss cage_board_pss cage_bare_pss x_startup x_bare_startup x_total_pss \
    x_board_pss x_bare_pss
for ((i = 0; i < runs; i++)); do
    under_cage board > "$work/result"
    read -r ms cage_kb board_kb < "$work/result"
    startup+=("$ms")
    cage_pss+=("$((cage_kb + board_kb))")
    cage_board_pss+=("$board_kb")
    under_cage bare-window-session > "$work/result"
    read -r bare_ms _ bare_kb < "$work/result"
    bare_startup+=("$bare_ms")
    cage_bare_pss+=("$bare_kb")
    under_x "$i" > "$work/result"
    read -r xboard_ms xbare_ms x_kb xboard_kb xbare_kb < "$work/result"
    x_startup+=("$xboard_ms")
    x_bare_startup+=("$xbare_ms")
    x_total_pss+=("$((x_kb + xboard_kb))")
    x_board_pss+=("$xboard_kb")
    x_bare_pss+=("$xbare_kb")
    echo "run $((i + 1)): cage start to first frame: board $ms, bare $bare_ms ms; cage $cage_kb + board" \
        "$board_kb kB, bare $bare_kb kB; X first frame: board $xboard_ms, bare $xbare_ms ms; Xvfb + openbox" \
        "$x_kb kB, board $xboard_kb kB, bare $xbare_kb kB" >&2
done

summary() {  # NAME UNIT VALUES...: median and range
    local name=$1 unit=$2
    shift 2
    printf '%s\n' "$@" | sort -g | awk -v name="$name" -v unit="$unit" \
        '{a[NR] = $1} END {printf "%-40s median %6d %s  (%d to %d, %d runs)\n", name, a[int((NR + 1) / 2)], unit, a[1], a[NR], NR}'
}
summary "cage start to first full-size frame" ms "${startup[@]}"
summary "  the same, bare window" ms "${bare_startup[@]}"
summary "PSS cage + board" kB "${cage_pss[@]}"
summary "PSS board under cage" kB "${cage_board_pss[@]}"
summary "  the same, bare window" kB "${cage_bare_pss[@]}"
summary "X exec to first frame, board" ms "${x_startup[@]}"
summary "  the same, bare window" ms "${x_bare_startup[@]}"
summary "PSS Xvfb + openbox + board" kB "${x_total_pss[@]}"
summary "PSS board under Xvfb + openbox" kB "${x_board_pss[@]}"
summary "  the same, bare window" kB "${x_bare_pss[@]}"

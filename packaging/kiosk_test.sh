#!/usr/bin/env bash
# packaging/kiosk_test.sh [BUILD_DIR]
# Runs the steps of docs/kiosk.md on this machine, as root: builds the two .debs, checks
# them with lintian, installs them with apt-get, switches start-up on for a throw-away home,
# starts what a login would start (the queue service by its systemd unit's command line, the
# board by its autostart entry, on Xvfb with openbox) and waits for the board to log the queue
# it was given in full screen with blanking off, runs the board under its unit's restart
# settings (kill -9: back within 5 s; SIGTERM or a bad config: not started again), switches
# start-up off, purges the packages and checks that nothing of theirs is left.
# It installs and removes system packages, so it refuses to run where they are installed.
set -euo pipefail
export LC_ALL=C

app_id=org.example.OrderBoard
board_timeout=30  # the board polls at start; this is room for a slow machine

# shellcheck source=packaging/package_test_support.sh
. "$(dirname "$0")/package_test_support.sh"

blanking() { xset q | sed -n '/^Screen Saver:/,/^Colors:/p;/^DPMS/,$p'; }
expect_no_blanking() {
    blanking | grep -q 'timeout:  0 ' || fail "the screen still blanks while the board runs: $(blanking)"
}
expect_users_blanking() {
    [ "$(blanking)" = "$users_blanking" ] || fail "blanking is $(blanking), not as before: $users_blanking"
}
# The board's window, full screen on the whole display.
expect_full_screen() {
    local window=""
    for _ in $(seq 100); do
        window=$(xdotool search --all --onlyvisible --pid "$1" --name '^Orders$' 2>/dev/null | head -1) || true
        [ -n "$window" ] && xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "board $1 showed no window within 10 s"
    xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN \
        || fail "the board's window is not full screen: $(xprop -id "$window" _NET_WM_STATE)"
    xdotool getwindowgeometry "$window" | grep -q 'Geometry: 1280x800' \
        || fail "the full-screen window does not cover the display: $(xdotool getwindowgeometry "$window")"
}
stop_cleanly() {
    kill -TERM "$1"
    local status=0
    wait "$1" 2>/dev/null || status=$?
    # A child of the supervisor is not ours to wait for; its exit is in the starts log.
    [ "$status" -eq 0 ] || [ "$status" -eq 127 ] || fail "the board exited with $status on SIGTERM"
}
# The pid of start number N, waiting up to SECONDS for it.
wait_for_start() {
    local deadline=$((SECONDS + $2))
    until [ "$(grep -vc '^exit' "$log_dir/starts")" -ge "$1" ]; do
        [ "$SECONDS" -le "$deadline" ] || fail "no start number $1 within $2 s: $(cat "$log_dir/starts")"
        sleep 0.1
    done
    grep -v '^exit' "$log_dir/starts" | sed -n "${1}p"
}

# The part that a login starts, run inside a private network namespace (see below) so that
# port 8080 is ours whatever else runs on this machine.
if [ "${1:-}" = --inside-network-namespace ]; then
    home=$2 log_dir=$3
    ip link set lo up
    pids=()
    trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait' EXIT

    # ExecStart= of the installed unit, as systemd would run it, with the kiosk user's home.
    exec_start=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/user/queue-service.service)
    [ -n "$exec_start" ] || fail "the installed unit has no ExecStart="
    # shellcheck disable=SC2086  # split like systemd does for this simple command line
    env -i HOME="$home" PATH=/usr/bin:/bin $exec_start 2> "$log_dir/service.log" &
    service_pid=$!
    pids+=("$service_pid")
    answering=0
    for _ in $(seq 100); do
        if curl -fsS -o /dev/null http://127.0.0.1:8080/api/v1/queue 2>/dev/null; then
            answering=1
            break
        fi
        kill -0 "$service_pid" 2>/dev/null || fail "queue-service exited: $(cat "$log_dir/service.log")"
        sleep 0.1
    done
    [ "$answering" -eq 1 ] \
        || fail "queue-service does not answer on 127.0.0.1:8080: $(cat "$log_dir/service.log")"
    db=$home/.local/share/order-board/queue.sqlite3
    [ -s "$db" ] || fail "queue-service did not keep its queue in $db: $(cat "$log_dir/service.log")"

    post() {
        curl -fsS -X POST -H 'Content-Type: application/json' "$@" >/dev/null \
            || fail "queue-service refused POST $*"
    }
    for number in K1 K2 K3; do
        post -d "{\"number\": \"$number\"}" http://127.0.0.1:8080/api/v1/orders
    done
    post http://127.0.0.1:8080/api/v1/orders/K2/ready

    # A display as a login gives one: Xvfb (-noreset, or it forgets the settings whenever its
    # last client leaves) with a window manager, and blanking after 10 minutes.
    exec 3> "$log_dir/display"
    Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 2> "$log_dir/xvfb.log" &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$log_dir/display" ] && break; sleep 0.1; done
    [ -s "$log_dir/display" ] || fail "Xvfb did not start: $(cat "$log_dir/xvfb.log")"
    export DISPLAY=:$(cat "$log_dir/display")
    openbox > "$log_dir/openbox.log" 2>&1 &
    pids+=($!)
    xset s 600 600
    users_blanking=$(blanking)
    session=(env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$log_dir/runtime")

    # Exec= of the autostart entry that `order-board-kiosk enable` linked. With no user
    # service manager here, it runs the board itself.
    exec_line=$(sed -n 's/^Exec=//p' "$home/.config/autostart/$app_id.desktop")
    [ "$exec_line" = "order-board-kiosk start" ] || fail "the autostart entry runs '$exec_line'"
    started=$SECONDS
    # shellcheck disable=SC2086
    "${session[@]}" $exec_line 2> "$log_dir/board.log" &
    board_pid=$!
    pids+=("$board_pid")
    until grep -qx '_openedOrders: 2' "$log_dir/board.log" && grep -qx '_closedOrders: 1' "$log_dir/board.log"; do
        kill -0 "$board_pid" 2>/dev/null || fail "the board exited: $(cat "$log_dir/board.log")"
        [ $((SECONDS - started)) -lt "$board_timeout" ] \
            || fail "no '_openedOrders: 2' and '_closedOrders: 1' within ${board_timeout}s: $(cat "$log_dir/board.log")"
        sleep 0.2
    done
    echo "the board logged the queue after $((SECONDS - started))s:"
    sed 's/^/    /' "$log_dir/board.log"
    expect_full_screen "$board_pid"
    expect_no_blanking
    echo "it came up in full screen on its own, and the screen does not blank"
    stop_cleanly "$board_pid"
    expect_users_blanking

    # The unit's restart settings, applied the way systemd applies them; this container has
    # no systemd to run the unit itself.
    unit=/usr/lib/systemd/user/order-board.service
    setting() { sed -n "s/^$1=//p" "$unit"; }
    [ "$(setting Restart)" = on-failure ] || fail "Restart=$(setting Restart)"
    restart_sec=$(setting RestartSec)
    restart_sec=${restart_sec%s}
    [ "$restart_sec" -le 2 ] || fail "RestartSec=$restart_sec is too long to be back within 5 s"
    grep -qw 2 <<< "$(setting RestartPreventExitStatus)" || fail "a bad config (exit 2) would be restarted"
    [ -n "$(setting StartLimitBurst)" ] && [ -n "$(setting StartLimitIntervalSec)" ] \
        || fail "no start limit for a board that keeps failing"
    grep -qx 'PartOf=graphical-session.target' "$unit" || fail "the unit is not bound to the desktop session"
    unit_exec=$(setting ExecStart)
    # Restart=on-failure: again after an exit status other than 0 or one of
    # RestartPreventExitStatus=, and after death by a signal.
    supervise() {
        while :; do
            # shellcheck disable=SC2086
            "${session[@]}" $unit_exec 2>> "$log_dir/unit.log" &
            echo $! >> "$log_dir/starts"
            status=0
            wait $! || status=$?
            echo "exit $status" >> "$log_dir/starts"
            [ "$status" -ne 0 ] && ! grep -qw "$status" <<< "$(setting RestartPreventExitStatus)" || return 0
            sleep "$restart_sec"
        done
    }
    : > "$log_dir/starts"
    supervise &
    supervisor=$!
    pids+=("$supervisor")
    first=$(wait_for_start 1 20)
    expect_full_screen "$first"
    killed=$SECONDS
    kill -9 "$first"
    second=$(wait_for_start 2 5)
    expect_full_screen "$second"
    echo "after kill -9 the board was back in full screen within $((SECONDS - killed)) s"
    expect_no_blanking
    stop_cleanly "$second"
    wait "$supervisor"
    [ "$(grep -c '^exit' "$log_dir/starts")" -eq 2 ] || fail "starts: $(cat "$log_dir/starts")"
    echo "closed on purpose (exit 0), it was not started again"
    expect_users_blanking

    # A bad config file: exit 2, one line naming the file and the key, no restart.
    config=$home/.config/order-board/order-board.conf
    cp "$config" "$log_dir/config"
    echo "period=ten" >> "$config"
    : > "$log_dir/starts"
    : > "$log_dir/unit.log"
    supervise &
    supervisor=$!
    for _ in $(seq 100); do kill -0 "$supervisor" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$supervisor" 2>/dev/null; then
        fail "the board was started again with a bad config: $(cat "$log_dir/starts")"
    fi
    [ "$(sed -n 2p "$log_dir/starts")" = "exit 2" ] || fail "a bad config gave $(cat "$log_dir/starts")"
    grep -q "$config.*period\|period.*$config" "$log_dir/unit.log" \
        || fail "the board did not name the file and key: $(cat "$log_dir/unit.log")"
    echo "a bad config ends the board with exit 2 and is not restarted: $(cat "$log_dir/unit.log")"
    cp "$log_dir/config" "$config"

    # The service stops cleanly on SIGTERM, as at logout.
    kill "$service_pid"
    status=0
    wait "$service_pid" || status=$?
    [ "$status" -eq 0 ] || fail "queue-service exited $status on SIGTERM: $(cat "$log_dir/service.log")"
    # The display and its window manager go with the EXIT trap.
    exit 0
fi

cd "$(dirname "$0")/.."
self=$PWD/packaging/$(basename "$0")
build=${1:-build-pkg}
[ "$(id -u)" -eq 0 ] || fail "run as root: it installs and removes packages"
for tool in apt-get dpkg-deb lintian curl unshare ip desktop-file-validate appstreamcli systemd-analyze \
    Xvfb openbox xset xprop xdotool; do
    command -v "$tool" >/dev/null || fail "$tool is missing; scripts/install-deps.sh tests installs it"
done
packages=(order-board queue-service)
require_not_installed

work=$(mktemp -d)
purge_on_exit

step "build the packages"
build_debs

step "lintian"
# shellcheck disable=SC2119  # only errors fail: no warnings are refused
run_lintian

step "install: apt-get install ./order-board_${version}_*.deb ./queue-service_${version}_*.deb"
install_debs
[ "$(command -v order-board)" = /usr/bin/order-board ] || fail "order-board is not /usr/bin/order-board"
[ "$(queue-service --version)" = "queue-service $version" ] \
    || fail "queue-service --version says '$(queue-service --version)', not 'queue-service $version'"
desktop-file-validate "/usr/share/applications/$app_id.desktop" "/usr/share/order-board/autostart/$app_id.desktop"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null \
    || fail "appstreamcli rejects the installed metainfo"
[ -f "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" ] || fail "no icon in the hicolor theme"
[ -f /usr/share/doc/order-board/material-icons/LICENSE ] || fail "no Material Icons licence"
mkdir -m 700 "$work/runtime"
# It reports doubtful lines without failing, so any output fails here.
verify=$(XDG_RUNTIME_DIR=$work/runtime HOME=$work systemd-analyze verify --user \
    /usr/lib/systemd/user/queue-service.service /usr/lib/systemd/user/order-board.service 2>&1) \
    || fail "systemd-analyze: $verify"
[ -z "$verify" ] || fail "systemd-analyze: $verify"
for page in order-board order-board-kiosk queue-service; do
    [ -f "/usr/share/man/man1/$page.1.gz" ] || fail "no manual page for $page"
done

step "switch on start-up: order-board-kiosk enable (for a throw-away user home)"
home=$work/home
mkdir -p "$home"
(unset XDG_CONFIG_HOME XDG_DATA_HOME SUDO_USER; HOME=$home order-board-kiosk enable)
[ "$(readlink "$home/.config/autostart/$app_id.desktop")" = "/usr/share/order-board/autostart/$app_id.desktop" ] \
    || fail "enable made no autostart link to the installed entry"
[ "$(HOME=$home systemctl --user is-enabled queue-service.service)" = enabled ] \
    || fail "enable did not enable queue-service.service"
[ -L "$home/.config/systemd/user/default.target.wants/queue-service.service" ] \
    || fail "queue-service.service is not wanted by default.target"
[ -L "$home/.config/systemd/user/graphical-session.target.wants/order-board.service" ] \
    || fail "order-board.service is not wanted by graphical-session.target"
grep -qx 'full-screen=true' "$home/.config/order-board/order-board.conf" \
    || fail "enable wrote no kiosk config with full-screen=true"

step "what a login starts: queue-service by its unit, the board by its autostart entry"
unshare --net -- "$self" --inside-network-namespace "$home" "$work"

step "switch off start-up: order-board-kiosk disable"
(unset XDG_CONFIG_HOME SUDO_USER; HOME=$home order-board-kiosk disable)
[ ! -L "$home/.config/autostart/$app_id.desktop" ] || fail "disable left the autostart link"
[ "$(HOME=$home systemctl --user is-enabled queue-service.service || true)" = disabled ] \
    || fail "disable left queue-service.service enabled"
[ "$(HOME=$home systemctl --user is-enabled order-board.service || true)" = disabled ] \
    || fail "disable left order-board.service enabled"
left=$(find "$home/.config" -type f -o -type l)
[ -z "$left" ] || fail "disable left in the home folder: $left"

step "remove: apt-get purge order-board queue-service"
purge_debs
echo "nothing of ours is left in /usr ($(wc -l < "$work/own_paths") paths checked)"

step "kiosk test passed"

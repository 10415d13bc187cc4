#!/usr/bin/env bash
# packaging/kiosk_test.sh [BUILD_DIR]
# Runs the "Install on a kiosk" steps on this machine, as root: builds the two .debs, checks
# them with lintian, installs them with apt-get, switches start-up on for a throw-away home,
# starts what a login would start (the queue service by its systemd unit's command line, the
# board by its autostart entry, offscreen) and waits for the board to log the queue it was
# given, switches start-up off, purges the packages and checks that nothing of theirs is left.
# It installs and removes system packages, so it refuses to run where they are installed.
set -euo pipefail
export LC_ALL=C

app_id=org.example.OrderBoard
board_timeout=40  # the board's first poll comes 10 s after start

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { printf '\n== %s (%ds)\n' "$*" "$SECONDS"; }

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

    # Exec= of the autostart entry that `order-board-kiosk enable` linked, run offscreen.
    exec_line=$(sed -n 's/^Exec=//p' "$home/.config/autostart/$app_id.desktop")
    [ "$(command -v "$exec_line")" = /usr/bin/order-board ] \
        || fail "the autostart entry runs '$exec_line', not the installed board"
    started=$SECONDS
    # shellcheck disable=SC2086
    env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
        XDG_RUNTIME_DIR="$log_dir/runtime" $exec_line 2> "$log_dir/board.log" &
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

    # Both stop cleanly on SIGTERM, as at logout.
    kill "$board_pid"
    wait "$board_pid" || true
    kill "$service_pid"
    status=0
    wait "$service_pid" || status=$?
    [ "$status" -eq 0 ] || fail "queue-service exited $status on SIGTERM: $(cat "$log_dir/service.log")"
    pids=()
    exit 0
fi

cd "$(dirname "$0")/.."
self=$PWD/packaging/$(basename "$0")
build=${1:-build-pkg}
[ "$(id -u)" -eq 0 ] || fail "run as root: it installs and removes packages"
for tool in apt-get dpkg-deb lintian curl unshare ip desktop-file-validate appstreamcli systemd-analyze; do
    command -v "$tool" >/dev/null || fail "$tool is missing; scripts/install-deps.sh tests installs it"
done
packages=(order-board queue-service)
for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed'; then
        fail "$p is installed (or its configuration is left); purge it first"
    fi
done

work=$(mktemp -d)
installed=0
cleanup() {
    status=$?
    if [ "$installed" -eq 1 ]; then
        echo "cleaning up: purging ${packages[*]} ${extra_packages[*]}" >&2
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 \
            "${packages[@]}" "${extra_packages[@]}" >&2 || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
extra_packages=()

step "build the packages"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DORDER_BOARD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j2 --target order-board queue-service >/dev/null
[ -f "$build/CPackConfig.cmake" ] \
    || fail "no CPack configuration: the top-level CMakeLists.txt must add_subdirectory(packaging)"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
rm -f "$build"/order-board_*.deb "$build"/queue-service_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=()
for p in "${packages[@]}"; do
    deb=$build/${p}_${version}_${arch}.deb
    [ -f "$deb" ] || fail "cpack made no $deb"
    debs+=("$(realpath "$deb")")
    printf '%s: %s bytes, Installed-Size %s KiB\n' "$(basename "$deb")" "$(stat -c %s "$deb")" \
        "$(dpkg-deb -f "$deb" Installed-Size)"
done

# Paths the packages will own; none may be there before, and none may be left after.
# Folders such as /usr/share/applications are shared; ours carry our names.
for deb in "${debs[@]}"; do
    dpkg-deb -c "$deb" | awk '{ path = substr($6, 2); sub("/$", "", path)
        if (substr($1, 1, 1) != "d" || path ~ /order-board|queue-service/) print path }'
done | sort -u > "$work/own_paths"
while read -r path; do
    [ ! -e "$path" ] || fail "$path is there before installing; remove what put it there"
done < "$work/own_paths"

step "lintian"
lintian --info "${debs[@]}" 2>&1 | tee "$work/lintian" || true
if grep -q '^E: ' "$work/lintian"; then fail "lintian reports errors"; fi
grep -q '^[EW]: ' "$work/lintian" || echo "lintian: no errors, no warnings"

step "install: apt-get install ./order-board_${version}_${arch}.deb ./queue-service_${version}_${arch}.deb"
# Whatever apt pulls in besides ours is purged again at the end.
mapfile -t extra_packages < <(apt-get install -s "${debs[@]}" 2>/dev/null \
    | awk '/^Inst /{print $2}' | grep -vxF -e order-board -e queue-service || true)
[ ${#extra_packages[@]} -eq 0 ] || echo "apt also installs: ${extra_packages[*]}"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "${debs[@]}" \
    > "$work/apt.log" 2>&1 || fail "apt-get install: $(cat "$work/apt.log")"
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" | grep -qx 'install ok installed' || fail "$p is not installed"
done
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
    /usr/lib/systemd/user/queue-service.service 2>&1) || fail "systemd-analyze: $verify"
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

step "what a login starts: queue-service by its unit, the board by its autostart entry"
unshare --net -- "$self" --inside-network-namespace "$home" "$work"

step "switch off start-up: order-board-kiosk disable"
(unset XDG_CONFIG_HOME SUDO_USER; HOME=$home order-board-kiosk disable)
[ ! -L "$home/.config/autostart/$app_id.desktop" ] || fail "disable left the autostart link"
[ "$(HOME=$home systemctl --user is-enabled queue-service.service || true)" = disabled ] \
    || fail "disable left queue-service.service enabled"

step "remove: apt-get purge order-board queue-service"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 \
    "${packages[@]}" "${extra_packages[@]}" > "$work/apt.log" 2>&1 \
    || fail "apt-get purge: $(cat "$work/apt.log")"
installed=0
for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed'; then
        fail "$p is still known to dpkg after purge"
    fi
done
while read -r path; do
    [ ! -e "$path" ] || fail "$path is left after purge"
done < "$work/own_paths"
echo "nothing of ours is left in /usr ($(wc -l < "$work/own_paths") paths checked)"

step "kiosk test passed"

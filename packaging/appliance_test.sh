#!/usr/bin/env bash
# packaging/appliance_test.sh [BUILD_DIR]
# Installs the appliance on this machine, as root, as a shop would: builds the three .debs
# in BUILD_DIR (default build-pkg), checks them with lintian, installs them with apt-get,
# checks the user, the units (systemd-analyze verify, switched on for boot) and the config
# file, runs the installed session once as the appliance's user (headless cage, in a private
# network namespace), then purges the packages and checks that nothing of theirs is left: no
# user, unit, link or file, and tty1's login prompt switched on as before.
# It installs and removes system packages, so it refuses to run where they are installed;
# ctest runs it only where ORDER_BOARD_TEST_INSTALLS=1 says the machine is a throw-away one.
set -euo pipefail
export LC_ALL=C

cd "$(dirname "$0")/.."
# shellcheck source=packaging/package_test_support.sh
. packaging/package_test_support.sh
build=${1:-build-pkg}
[ "$(id -u)" -eq 0 ] || fail "run as root: it installs and removes packages"
for tool in apt-get dpkg-deb lintian systemd-analyze systemctl unshare ip setpriv cage; do
    command -v "$tool" >/dev/null || fail "$tool is missing; scripts/install-deps.sh tests installs it"
done
packages=(order-board-appliance queue-service order-board)
require_not_installed
user=order-board
home=/var/lib/order-board-appliance
units=(order-board-appliance.service queue-service.service)
getent passwd "$user" >/dev/null && fail "a user $user exists already"
getty_before=$(systemctl is-enabled getty@tty1.service 2>&1 || true)

work=$(mktemp -d)
purge_on_exit

step "build the packages in $build"
build_debs
dpkg-deb -c "${debs[0]}" | awk '{print "    " $6}'

step "lintian"
run_lintian order-board-appliance

step "install: apt-get install ./order-board-appliance_${version}_all.deb and the two it needs"
install_debs

step "the user, the units, the config"
IFS=: read -r _ _ uid _ _ user_home shell < <(getent passwd "$user") || fail "no user $user"
[ "$uid" -lt 1000 ] || fail "$user is not a system user (uid $uid)"
[ "$user_home" = "$home" ] || fail "$user's home is $user_home"
case $shell in */nologin | */false) ;; *) fail "$user can log in with $shell" ;; esac
for unit in "${units[@]}"; do
    [ -f "/lib/systemd/system/$unit" ] || fail "no /lib/systemd/system/$unit"
    [ "$(systemctl is-enabled "$unit" 2>&1)" = enabled ] || fail "$unit is not switched on: $(systemctl is-enabled "$unit" 2>&1)"
done
[ -L /etc/systemd/system/multi-user.target.wants/order-board-appliance.service ] \
    || fail "order-board-appliance.service does not start at boot"
# It reports doubtful lines without failing, so any output fails here.
verify=$(systemd-analyze verify "${units[@]/#//lib/systemd/system/}" 2>&1) || fail "systemd-analyze: $verify"
[ -z "$verify" ] || fail "systemd-analyze: $verify"
echo "$user (uid $uid, home $home); ${units[*]} switched on and verified"
config=/etc/order-board-appliance/order-board/order-board.conf
dpkg-query -W -f='${Conffiles}\n' order-board-appliance | grep -q " $config " || fail "$config is not a conffile"
XDG_CONFIG_HOME=/etc/order-board-appliance order-board --check-config >/dev/null \
    || fail "the packaged config is refused"
[ -f /usr/share/man/man7/order-board-appliance.7.gz ] || fail "no manual page for the appliance"
# queue-service pair keeps the token beside the queue, in a folder of the service's own.
[ "$(stat -c %U:%a /var/lib/queue-service 2>&1)" = queue-service:750 ] \
    || fail "/var/lib/queue-service is not the service user's: $(stat -c %U:%a /var/lib/queue-service 2>&1)"
dpkg-query -W -f='${Conffiles}\n' queue-service | grep -q " /etc/queue-service/queue-service.conf " \
    || fail "/etc/queue-service/queue-service.conf is not a conffile"
[ "$(systemctl is-enabled getty@tty1.service 2>&1 || true)" = "$getty_before" ] \
    || fail "getty@tty1 was $getty_before, now $(systemctl is-enabled getty@tty1.service 2>&1)"

step "the installed session, once, as $user: cage headless, in a private network namespace"
# No systemd runs the unit here: its ExecStart, with its user, environment and runtime folder.
exec_start=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/order-board-appliance.service)
runtime=$work/runtime
install -d -o "$user" -g "$user" -m 700 "$runtime" "$runtime/state"
chmod 755 "$work"
# kill -TERM of the session as KillMode=mixed does; the board ends, then cage by itself.
unshare --net -- bash -c '
    ip link set lo up
    setpriv --reuid="$0" --regid="$0" --init-groups -- env -i PATH=/usr/bin:/bin HOME="$1" \
        XDG_RUNTIME_DIR="$2" RUNTIME_DIRECTORY="$2/state" XDG_CONFIG_HOME=/etc/order-board-appliance \
        WLR_BACKENDS=headless WLR_RENDERER=pixman $3 2> "$2/session.log" &
    session=$!
    for _ in $(seq 200); do
        grep -q "^screen kept on: " "$2/session.log" && break
        kill -0 $session 2>/dev/null || break
        sleep 0.1
    done
    sleep 1
    kill -TERM $session
    wait $session' "$user" "$home" "$runtime" "$exec_start" || fail "the session exited $?: $(cat "$runtime/session.log")"
grep -qx 'screen kept on: cage never blanks it' "$runtime/session.log" \
    || fail "the installed board did not run under cage: $(cat "$runtime/session.log")"
[ "$(cat "$runtime/state/board.status")" = 0 ] || fail "the board exited $(cat "$runtime/state/board.status")"
echo "the installed board ran under cage as $user, and ended cleanly"

step "remove: apt-get purge order-board-appliance queue-service order-board"
purge_debs
getent passwd "$user" >/dev/null && fail "the user $user is left"
getent group "$user" >/dev/null && fail "the group $user is left"
[ ! -e "$home" ] || fail "$home is left"
[ ! -e /etc/order-board-appliance ] || fail "/etc/order-board-appliance is left"
getent passwd queue-service >/dev/null && fail "the user queue-service is left"
[ ! -e /var/lib/queue-service ] || fail "/var/lib/queue-service (the queue and its token) is left"
# Links that enabling or masking left, and deb-systemd-helper's records of them.
left=$(find /etc/systemd/system /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked \
    \( -name 'order-board-appliance*' -o -name 'queue-service*' \) 2>/dev/null || true)
[ -z "$left" ] || fail "left after purge: $left"
[ "$(systemctl is-enabled getty@tty1.service 2>&1 || true)" = "$getty_before" ] \
    || fail "getty@tty1 was $getty_before, now $(systemctl is-enabled getty@tty1.service 2>&1)"
echo "nothing of ours is left ($(wc -l < "$work/own_paths") paths, the user, its home, units and links checked);" \
    "tty1's getty is $getty_before as before"

step "appliance test passed"

#!/usr/bin/env bash
# kiosk_switch_test.sh BUILD_DIR
# order-board-kiosk as installed by `cmake --install`, with stand-ins for systemctl,
# journalctl and the board that record their calls: what enable and disable leave in a
# user's home, what they ask systemd, what start runs and what status reports.
set -euo pipefail
export LC_ALL=C
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

install_to() {
    local prefix=$1; shift
    for component in "$@"; do
        cmake --install "$build" --component "$component" --prefix "$prefix" >/dev/null
    done
}
install_to "$work/both" board service
install_to "$work/board-only" board

mkdir -p "$work/stub"
cat > "$work/stub/systemctl" <<'STUB'
#!/bin/sh
echo "$*" >> "$SYSTEMCTL_LOG"
case "$*" in
    "--user is-system-running")
        if [ "$USER_MANAGER" = yes ]; then echo running; exit 0; fi
        echo offline; exit 1 ;;
    "--user show -P Result order-board.service") echo "${BOARD_RESULT:-success}" ;;
    "--user show -P ExecMainStatus order-board.service") echo 2 ;;
    "--user is-active order-board.service") echo failed; exit 3 ;;
esac
STUB
cat > "$work/stub/journalctl" <<'STUB'
#!/bin/sh
[ "$*" = "--user _SYSTEMD_USER_UNIT=order-board.service -n 1 -o cat --no-pager" ] || exit 1
echo "order-board: bad value in the config file"
STUB
cat > "$work/stub/order-board" <<'STUB'
#!/bin/sh
echo "order-board $*" >> "$SYSTEMCTL_LOG"
STUB
chmod +x "$work/stub/systemctl" "$work/stub/journalctl" "$work/stub/order-board"
export PATH="$work/stub:$PATH" SYSTEMCTL_LOG="$work/systemctl.log"
unset SUDO_USER XDG_CONFIG_HOME DISPLAY XAUTHORITY WAYLAND_DISPLAY

app_id=org.example.OrderBoard
run() {  # run PREFIX HOME USER_MANAGER ARGS...
    local prefix=$1 home=$2 manager=$3; shift 3
    : > "$SYSTEMCTL_LOG"
    HOME=$home USER_MANAGER=$manager "$prefix/bin/order-board-kiosk" "$@" > "$work/out" 2>&1
}
calls() { sort "$SYSTEMCTL_LOG" | tr '\n' ';'; }

# Enable with no user manager running, as after installing from a console.
home=$work/home1
mkdir -p "$home"
run "$work/both" "$home" no enable || fail "enable: $(cat "$work/out")"
link=$home/.config/autostart/$app_id.desktop
[ -L "$link" ] || fail "enable made no autostart link"
[ "$(readlink "$link")" = "$work/both/share/order-board/autostart/$app_id.desktop" ] \
    || fail "autostart link points at $(readlink "$link")"
grep -qx 'Exec=order-board-kiosk start' "$link" || fail "the autostart entry does not run order-board-kiosk start"
[ "$(calls)" = "--user enable order-board.service;--user enable queue-service.service;--user is-system-running;" ] \
    || fail "enable without a user manager asked systemctl: $(calls)"
config=$home/.config/order-board/order-board.conf
[ "$(grep -v '^;' "$config")" = "$(printf 'full-screen=true\nlive=true')" ] \
    || fail "enable wrote a config of: $(cat "$config")"

run "$work/both" "$home" no enable || fail "a second enable failed: $(cat "$work/out")"
[ -L "$link" ] || fail "a second enable lost the link"

run "$work/both" "$home" no status || fail "status: $(cat "$work/out")"
grep -q '^board autostart: on' "$work/out" || fail "status after enable: $(cat "$work/out")"

run "$work/both" "$home" no disable || fail "disable: $(cat "$work/out")"
if [ -e "$link" ] || [ -L "$link" ]; then fail "disable left $link"; fi
[ "$(calls)" = "--user disable order-board.service;--user disable queue-service.service;--user is-system-running;" ] \
    || fail "disable without a user manager asked systemctl: $(calls)"
[ ! -e "$home/.config/order-board" ] || fail "disable left $home/.config/order-board"
run "$work/both" "$home" no status || fail "status: $(cat "$work/out")"
grep -q '^board autostart: off' "$work/out" || fail "status after disable: $(cat "$work/out")"

# With a user manager running, the service starts and stops at once.
run "$work/both" "$home" yes enable || fail "enable: $(cat "$work/out")"
[ "$(calls)" = "--user enable order-board.service;--user enable queue-service.service;--user is-system-running;--user start queue-service.service;" ] \
    || fail "enable with a user manager asked systemctl: $(calls)"

# start, as the autostart entry runs it: the board under its unit, told where the display is.
DISPLAY=:7 run "$work/both" "$home" yes start || fail "start: $(cat "$work/out")"
[ "$(calls)" = "--user import-environment DISPLAY;--user is-system-running;--user reset-failed order-board.service;--user start order-board.service;" ] \
    || fail "start with a user manager asked systemctl: $(calls)"
# Without a user manager the board still comes up, only without restarts.
run "$work/both" "$home" no start || fail "start: $(cat "$work/out")"
[ "$(calls)" = "--user is-system-running;order-board ;" ] || fail "start without a user manager ran: $(calls)"

# status names the reason of the board's last failure.
BOARD_RESULT=exit-code run "$work/both" "$home" yes status || fail "status: $(cat "$work/out")"
grep -qx "board's last failure: exit-code, exit status 2" "$work/out" \
    && grep -qx "board's last words: order-board: bad value in the config file" "$work/out" \
    || fail "status after a failure: $(cat "$work/out")"
run "$work/both" "$home" yes status || fail "status: $(cat "$work/out")"
if grep -q "last failure" "$work/out"; then fail "status after success: $(cat "$work/out")"; fi

run "$work/both" "$home" yes disable || fail "disable: $(cat "$work/out")"
[ "$(calls)" = "--user disable order-board.service;--user disable queue-service.service;--user is-system-running;--user stop order-board.service;--user stop queue-service.service;" ] \
    || fail "disable with a user manager asked systemctl: $(calls)"

# A config file the user wrote, or changed after enable, stays through enable and disable.
for when in before after; do
    home=$work/home-own-config-$when
    config=$home/.config/order-board/order-board.conf
    mkdir -p "$(dirname "$config")"
    [ "$when" = after ] || echo "url=http://127.0.0.1:9000/api/v1/queue" > "$config"
    run "$work/both" "$home" no enable || fail "enable: $(cat "$work/out")"
    [ "$when" = before ] || echo "period=5" >> "$config"
    cp "$config" "$work/expected-config"
    run "$work/both" "$home" no status || fail "status: $(cat "$work/out")"
    grep -q "^kiosk config: .*, yours" "$work/out" || fail "status with a config changed $when enable: $(cat "$work/out")"
    run "$work/both" "$home" no disable || fail "disable: $(cat "$work/out")"
    cmp -s "$config" "$work/expected-config" || fail "a config changed $when enable did not survive: $(cat "$config")"
done

# XDG_CONFIG_HOME is honoured when absolute and ignored when relative.
home=$work/home2
mkdir -p "$home"
XDG_CONFIG_HOME=$work/config run "$work/both" "$home" no enable || fail "enable: $(cat "$work/out")"
[ -L "$work/config/autostart/$app_id.desktop" ] || fail "XDG_CONFIG_HOME was not used"
(cd "$work" && XDG_CONFIG_HOME=relative run "$work/both" "$home" no enable) \
    || fail "enable: $(cat "$work/out")"
[ ! -e "$work/relative" ] || fail "a relative XDG_CONFIG_HOME was used"
[ -L "$home/.config/autostart/$app_id.desktop" ] || fail "no link under HOME for a relative XDG_CONFIG_HOME"

# The board alone: its own unit, the queue service left alone.
home=$work/home3
mkdir -p "$home"
run "$work/board-only" "$home" yes enable || fail "enable without the service: $(cat "$work/out")"
[ -L "$home/.config/autostart/$app_id.desktop" ] || fail "no autostart link without the service"
[ "$(calls)" = "--user enable order-board.service;" ] || fail "enable without the service asked systemctl: $(calls)"

# Under sudo the settings would land in root's home, not the kiosk user's.
if [ "$(id -u)" -eq 0 ]; then
    home=$work/home4
    mkdir -p "$home"
    if SUDO_USER=kiosk run "$work/both" "$home" yes enable; then fail "enable under sudo went ahead"; fi
    [ ! -e "$home/.config" ] || fail "enable under sudo changed the home folder"
fi

# Anything but one known command is a usage error.
for args in "" "restart" "enable disable"; do
    # shellcheck disable=SC2086
    if run "$work/both" "$work/home1" no $args; then fail "'$args' was accepted"; fi
done
echo "order-board-kiosk: all checks passed"

#!/usr/bin/env bash
# kiosk_switch_test.sh BUILD_DIR
# order-board-kiosk as installed by `cmake --install`, with a stand-in systemctl that records
# its calls: what enable and disable leave in a user's home, and what they ask systemd.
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
if [ "$*" = "--user is-system-running" ]; then
    if [ "$USER_MANAGER" = yes ]; then echo running; exit 0; fi
    echo offline; exit 1
fi
STUB
chmod +x "$work/stub/systemctl"
export PATH="$work/stub:$PATH" SYSTEMCTL_LOG="$work/systemctl.log"
unset SUDO_USER XDG_CONFIG_HOME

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
grep -qx 'Exec=order-board' "$link" || fail "the autostart entry does not run order-board"
[ "$(calls)" = "--user enable queue-service.service;--user is-system-running;" ] \
    || fail "enable without a user manager asked systemctl: $(calls)"

run "$work/both" "$home" no enable || fail "a second enable failed: $(cat "$work/out")"
[ -L "$link" ] || fail "a second enable lost the link"

run "$work/both" "$home" no status || fail "status: $(cat "$work/out")"
grep -q '^board autostart: on' "$work/out" || fail "status after enable: $(cat "$work/out")"

run "$work/both" "$home" no disable || fail "disable: $(cat "$work/out")"
if [ -e "$link" ] || [ -L "$link" ]; then fail "disable left $link"; fi
[ "$(calls)" = "--user disable queue-service.service;--user is-system-running;" ] \
    || fail "disable without a user manager asked systemctl: $(calls)"
run "$work/both" "$home" no status || fail "status: $(cat "$work/out")"
grep -q '^board autostart: off' "$work/out" || fail "status after disable: $(cat "$work/out")"

# With a user manager running, the service starts and stops at once.
run "$work/both" "$home" yes enable || fail "enable: $(cat "$work/out")"
[ "$(calls)" = "--user enable queue-service.service;--user is-system-running;--user start queue-service.service;" ] \
    || fail "enable with a user manager asked systemctl: $(calls)"
run "$work/both" "$home" yes disable || fail "disable: $(cat "$work/out")"
[ "$(calls)" = "--user disable queue-service.service;--user is-system-running;--user stop queue-service.service;" ] \
    || fail "disable with a user manager asked systemctl: $(calls)"

# XDG_CONFIG_HOME is honoured when absolute and ignored when relative.
home=$work/home2
mkdir -p "$home"
XDG_CONFIG_HOME=$work/config run "$work/both" "$home" no enable || fail "enable: $(cat "$work/out")"
[ -L "$work/config/autostart/$app_id.desktop" ] || fail "XDG_CONFIG_HOME was not used"
(cd "$work" && XDG_CONFIG_HOME=relative run "$work/both" "$home" no enable) \
    || fail "enable: $(cat "$work/out")"
[ ! -e "$work/relative" ] || fail "a relative XDG_CONFIG_HOME was used"
[ -L "$home/.config/autostart/$app_id.desktop" ] || fail "no link under HOME for a relative XDG_CONFIG_HOME"

# The board alone: autostart only, systemd left alone.
home=$work/home3
mkdir -p "$home"
run "$work/board-only" "$home" yes enable || fail "enable without the service: $(cat "$work/out")"
[ -L "$home/.config/autostart/$app_id.desktop" ] || fail "no autostart link without the service"
[ ! -s "$SYSTEMCTL_LOG" ] || fail "systemctl called without the service: $(calls)"

# Under sudo the settings would land in root's home, not the kiosk user's.
if [ "$(id -u)" -eq 0 ]; then
    home=$work/home4
    mkdir -p "$home"
    if SUDO_USER=kiosk run "$work/both" "$home" yes enable; then fail "enable under sudo went ahead"; fi
    [ ! -e "$home/.config" ] || fail "enable under sudo changed the home folder"
fi

# Anything but one known command is a usage error.
for args in "" "start" "enable disable"; do
    # shellcheck disable=SC2086
    if run "$work/both" "$work/home1" no $args; then fail "'$args' was accepted"; fi
done
echo "order-board-kiosk: all checks passed"

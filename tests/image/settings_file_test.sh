#!/usr/bin/env bash
# settings_file_test.sh path/to/order-board: the image's settings file on the boot partition,
# one line at a time: what each line turns into (the board's config, the host name, iwd's
# known network) or why it is refused, and that a refused line changes nothing.
set -euo pipefail
export LC_ALL=C.UTF-8
board=$1
apply=$(cd "$(dirname "$0")/../../packaging/image" && pwd)/apply-settings
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir "$work/bin"
ln -s "$(realpath "$board")" "$work/bin/order-board"
export PATH="$work/bin:$PATH"

fresh_root() {
    rm -rf "$work/root" "$work/boot"
    mkdir -p "$work/root/usr/share/order-board-image" "$work/root/etc" "$work/boot"
    printf 'live=true\n' > "$work/root/usr/share/order-board-image/order-board.conf"
    echo order-board > "$work/root/etc/hostname"
}
run() {  # LINES...: the settings file, applied
    fresh_root
    printf '%s\r\n' "$@" > "$work/boot/order-board.txt"
    "$apply" "$work/boot" "$work/root" || fail "apply-settings exited $? for: $*"
}
status() { cat "$work/boot/order-board-status.txt"; }
board_conf() { cat "$work/root/etc/order-board-appliance/order-board/order-board.conf"; }
iwd_files() { (cd "$work/root/var/lib/iwd" && for f in *; do [ -e "$f" ] && printf '%s: %s\n' "$f" "$(tr '\n' '|' < "$f")"; done) }

# A line -> what it writes, where: board (the board's config, after the defaults), hostname,
# iwd (name: contents of its known network), or refused (the reason in the status).
while IFS=$'\t' read -r line where expected; do
    run "$line"
    case $where in
        board) [ "$(board_conf)" = "$(printf 'live=true\n%s' "$expected")" ] || fail "$line: board config $(board_conf)" ;;
        hostname) [ "$(cat "$work/root/etc/hostname")" = "$expected" ] || fail "$line: hostname $(cat "$work/root/etc/hostname")" ;;
        iwd) [ "$(iwd_files)" = "$expected" ] || fail "$line: iwd has $(iwd_files)" ;;
        refused)
            grep -qF -- "$expected" <<< "$(status)" || fail "$line: status $(status)"
            [ "$(board_conf)" = live=true ] || fail "$line: refused, yet the board got $(board_conf)"
            [ "$(cat "$work/root/etc/hostname")" = order-board ] || fail "$line: refused, yet the host name changed"
            [ -z "$(iwd_files)" ] || fail "$line: refused, yet iwd has $(iwd_files)"
            ;;
    esac
    [ "$where" = refused ] || [ "$(status)" = "order-board.txt applied" ] || fail "$line: status $(status)"
done <<'ROWS'
preparing-label = Preparing	board	preparing-label=Preparing
  ready-label=Ready to pick up  	board	ready-label=Ready to pick up
chime	board	chime=true
url = http://192.168.1.20:8080/api/v1/queue	board	url=http://192.168.1.20:8080/api/v1/queue
# period = ten	board	
hostname = Cafe-Board	hostname	cafe-board
wifi-ssid = CafeNet	iwd	CafeNet.open: [Settings]|AutoConnect=true|
period = ten	refused	line 1 "period = ten": period: expected whole seconds from 1 to 3600, got "ten"
colour = red	refused	line 1 "colour = red": unknown setting "colour"
Period = 5	refused	line 1 "Period = 5": not name = value
= 5	refused	line 1 "= 5": not name = value
hostname = -cafe	refused	hostname: 1 to 63 letters
hostname = cafe board	refused	hostname: 1 to 63 letters
wifi-ssid = 	refused	wifi-ssid: 1 to 32 bytes
wifi-ssid = a name longer than thirty-two bytes	refused	wifi-ssid: 1 to 32 bytes
wifi-password = secret99	refused	line - "wifi-password = (hidden)": wifi-password without wifi-ssid
ROWS
echo "each kind of line is applied where it belongs, or refused with its reason and no change"

# Wi-Fi with a password, an SSID that needs iwd's hex name, and a passphrase with a backslash;
# the password never appears in the status.
run 'wifi-ssid = Café 2' 'wifi-password = s3cret\pass'
[ "$(iwd_files)" = '=436166c3a92032.psk: [Security]|Passphrase=s3cret\\pass|' ] || fail "iwd has $(iwd_files)"
[ "$(stat -c %a "$work/root/var/lib/iwd/=436166c3a92032.psk")" = 600 ] || fail "the passphrase is readable by others"
run 'wifi-ssid = CafeNet' 'wifi-password = short'
grep -qF 'line 2 "wifi-password = (hidden)": wifi-password: 8 to 63' <<< "$(status)" || fail "status $(status)"
if grep -q short "$work/boot/order-board-status.txt"; then fail "the status shows the password"; fi
grep -qx 'no Wi-Fi network was set up, since its password was refused' <<< "$(status)" || fail "status $(status)"
[ -z "$(iwd_files)" ] || fail "a refused password left iwd with $(iwd_files)"
run 'wifi-ssid = CafeNet' 'wifi-password ='
[ -z "$(iwd_files)" ] || fail "an empty password left iwd with $(iwd_files)"
echo "Wi-Fi: iwd's known network, named as iwd names it, its passphrase kept from others; a refused password joins nothing"

# Good and bad lines together: the good ones apply, each bad one is named, in order.
run 'live = false' 'period = 0' 'scale = 2' 'hostname = kitchen_1'
[ "$(board_conf)" = "$(printf 'live=true\nlive=false\nscale=2')" ] || fail "board config $(board_conf)"
[ "$(status | head -1)" = "order-board.txt applied, except these lines, which changed nothing:" ] \
    && [ "$(status | sed -n '2s/:.*//p;3s/:.*//p' | tr '\n' ' ')" = 'line 2 "period = 0" line 4 "hostname = kitchen_1" ' ] \
    || fail "status $(status)"

# Taking a line out again brings back the default; no file at all, or a huge one, too.
printf 'ready-label = Ready\n' > "$work/boot/order-board.txt"
"$apply" "$work/boot" "$work/root"
rm "$work/boot/order-board.txt"
"$apply" "$work/boot" "$work/root"
[ "$(board_conf)" = live=true ] && [ -z "$(iwd_files)" ] || fail "removed settings stayed: $(board_conf) $(iwd_files)"
grep -q '^no order-board.txt' <<< "$(status)" || fail "status $(status)"
head -c 70000 /dev/zero | tr '\0' '#' > "$work/boot/order-board.txt"
"$apply" "$work/boot" "$work/root"
grep -q '^order-board.txt refused: larger than' <<< "$(status)" || fail "status $(status)"
echo "a line taken out, a missing file and a huge one leave the defaults"

#!/bin/bash
# update_check_test.sh SOURCE_DIR: the image's update engine checks update files on this
# machine, against a box that runs 1.0.0 on amd64 and trusts one key. Files are built the way
# scripts/build-image.sh builds them, around a small system image; each must be taken or
# refused with its one-line reason.
set -uo pipefail
source_dir=$1
export PATH=$PATH:/usr/sbin
for tool in rauc mksquashfs veritysetup jq openssl mke2fs; do
    command -v "$tool" > /dev/null || { echo "skipped: no $tool"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image_files=$source_dir/packaging/image
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=../../scripts/image-update-engine.sh
. "$source_dir/scripts/image-update-engine.sh"

# The box.
box=$work/box
mkdir -p "$box/etc/rauc" "$box/usr/lib/order-board-image"
sed "s/@COMPATIBLE@/order-board-amd64/" "$update_files/system.conf.in" > "$box/etc/rauc/system.conf"
echo 1.0.0 > "$box/usr/lib/order-board-image/version"
ORDER_BOARD_KEYS=$work/box-keys signing_keys > /dev/null
cp "$keys/update.cert.pem" "$box/etc/rauc/keyring.pem"
ORDER_BOARD_KEYS=$work/other-keys signing_keys > /dev/null

mkdir -p "$work/system-files/etc"
echo "a system" > "$work/system-files/etc/os-release"
head -c 65536 /dev/urandom > "$work/system-files/etc/noise"
mke2fs -q -t ext4 -d "$work/system-files" "$work/system.ext4" 4M > /dev/null || fail "no system image"

# update NAME VERSION MACHINE KEYS: a signed update file at $work/NAME.
update() {
    out=$work/out version=$2 compatible=order-board-$3 keys=$work/$4
    mkdir -p "$out"
    write_bundle "$work/system.ext4" > /dev/null 2>&1
    mv "$out/order-board-$version-amd64.update" "$work/$1" || fail "no update $1"
}
update newer 2.0.0 amd64 box-keys
update older 0.9.0 amd64 box-keys
update same 1.0.0 amd64 box-keys
update arm64 2.0.0 arm64 box-keys
update stranger 2.0.0 amd64 other-keys
cp "$work/newer" "$work/changed"
# One byte of the system image, far from the signature at the end.
printf '\x55' | dd of="$work/changed" bs=1 seek=8192 conv=notrunc status=none
head -c $(($(stat -c %s "$work/newer") / 2)) "$work/newer" > "$work/half"
echo "not an update" > "$work/text"

failures=0
# FILE, the extra argument or -, the exit status wanted, the reason wanted.
while IFS='|' read -r file extra want reason; do
    args=(check "$work/$file")
    [ "$extra" = - ] || args+=("$extra")
    said=$(ORDER_BOARD_UPDATE_ROOT=$box "$update_files/order-board-update" "${args[@]}" 2>&1)
    got=$?
    if [ "$got" != "$want" ] || [ "$said" != "$reason" ]; then
        echo "FAIL: check $file $extra: exit $got, \"$said\"; wanted exit $want, \"$reason\"" >&2
        failures=$((failures + 1))
    fi
done <<'CASES'
newer|-|0|
older|-|2|version 0.9.0 is older than the running 1.0.0
older|--allow-older|0|
same|-|2|this box already runs version 1.0.0
same|--allow-older|0|
arm64|-|2|the file is for another kind of machine (arm64), not for this one (amd64)
stranger|-|2|the file is not signed by this box's key
changed|-|2|the file is damaged
half|-|2|the file is damaged or is not an update for this box
text|-|2|the file is damaged or is not an update for this box
missing|-|2|the file cannot be read
CASES
[ "$failures" = 0 ] || exit 1
echo "update files checked: taken and refused as they should be"

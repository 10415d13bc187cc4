#!/usr/bin/env bash
# scripts/build-image.sh [OUT_DIR]: builds order-board-VERSION-amd64.img, a raw GPT disk that
# boots by UEFI straight into the order board, .img.xz beside it, and
# order-board-VERSION-amd64.update, the signed update to this system, in OUT_DIR (default
# build-image). The disk: the boot partition, system slots A and B, and the data partition
# (docs/image.md). Debian 12 and this tree's three packages, which it builds itself (in
# ORDER_BOARD_PACKAGES_BUILD, default OUT_DIR/packages). Runs as root on Debian 12, with no
# loop devices: mmdebstrap makes the root file system in a folder, mke2fs -d and mtools make
# the partitions as files, sfdisk and dd put them on the disk. The .debs it downloads stay
# in OUT_DIR/apt-cache for the next run. MIRROR overrides Debian's mirror; XZ=0 skips the
# .img.xz; IMAGE=0 writes the update alone. ORDER_BOARD_VERSION=X.Y.Z sets the version,
# ORDER_BOARD_KEYS=DIR the signing key's folder (default OUT_DIR/keys, made at the first
# build), ORDER_BOARD_BROKEN_BOARD=1 builds a board that exits at once (a test aid). A second
# build into OUT_DIR keeps the first one's root file system and installs only this tree's three
# packages again.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
source_dir=$PWD
out=$(realpath -m "${1:-build-image}")
packages_build=$(realpath -m "${ORDER_BOARD_PACKAGES_BUILD:-$out/packages}")
mirror=${MIRROR:-http://deb.debian.org/debian}
security=${SECURITY_MIRROR:-http://deb.debian.org/debian-security}
image_files=$source_dir/packaging/image
source scripts/image-update-engine.sh

fail() { echo "build-image: $*" >&2; exit 1; }
step() { printf '== %s (%ds)\n' "$*" "$SECONDS"; }
[ "$(id -u)" -eq 0 ] || fail "run as root: the root file system's files belong to its users"
scripts/install-deps.sh image
mkdir -p "$out/apt-cache"

step "the three packages, in $packages_build"
# Configured every time: a run that failed half-way leaves a cache but no build files.
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Unset, the package build keeps the version it was configured with.
version_option=()
[ -z "${ORDER_BOARD_VERSION:-}" ] || version_option=(-DORDER_BOARD_VERSION="$ORDER_BOARD_VERSION")
cmake -S . -B "$packages_build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DORDER_BOARD_BENCHMARKS=OFF "${launcher[@]}" "${version_option[@]}" > /dev/null
# Everything cpack installs, built first: cpack itself would build it one file at a time.
cmake --build "$packages_build" -j"$(nproc)" > /dev/null
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$packages_build/CPackConfig.cmake")
rm -f "$packages_build"/*.deb
(cd "$packages_build" && cpack -G DEB > /dev/null)
debs=()
for p in order-board queue-service order-board-appliance; do
    deb=$(find "$packages_build" -maxdepth 1 -name "${p}_${version}_*.deb" | head -1)
    [ -n "$deb" ] || fail "cpack made no ${p}_${version}_*.deb"
    debs+=("$deb")
done

image=$out/order-board-$version-amd64.img
root=$out/root
esp_dir=$out/esp
rm -rf "$esp_dir" "$image" "$image.xz"
signing_keys
# Graphics and network firmware of common mini-PCs: Intel and AMD graphics, Intel Wi-Fi,
# Realtek network chips (and more in firmware-misc-nonfree).
firmware=(firmware-misc-nonfree firmware-amd-graphics firmware-realtek firmware-iwlwifi)
debian=(
    systemd systemd-sysv udev dbus libpam-systemd linux-image-amd64/bookworm-backports initramfs-tools
    iwd wireless-regdb cloud-guest-utils fdisk e2fsprogs dosfstools
    rauc grub-common jq openssl cryptsetup-bin
    "${firmware[@]}"
)
include=("${debian[@]}" "${debs[@]}")
# The same Debian as the last build into this folder: only this tree's packages again.
root_stamp="$(printf '%s\n' "$mirror" "${debian[@]}")"
if [ -d "$root" ] && [ "$(cat "$out/root.stamp" 2> /dev/null)" = "$root_stamp" ]; then
    step "the root file system: the last build's, with this tree's packages"
    mkdir -p "$root/tmp/packages"
    inside=()
    for deb in "${debs[@]}"; do
        cp "$deb" "$root/tmp/packages/"
        inside+=("/tmp/packages/${deb##*/}")
    done
    chroot "$root" dpkg --force-unsafe-io --force-confdef --force-confold -i "${inside[@]}" > /dev/null
    rm -rf "$root/tmp/packages"
else
    step "the root file system: mmdebstrap"
    rm -rf "$root" "$out/root.stamp"
    # The .debs go to the cache and back, as mmdebstrap's manual shows; none stays in the image.
    # dpkg in the chroot finds ours at the path they have outside.
    # No fsync per file: a build cut short is built again, not mended.
    mmdebstrap --variant=minbase --components=main,non-free-firmware --dpkgopt=force-unsafe-io \
        --aptopt='APT::Install-Recommends "false"' \
        --include="$(IFS=,; echo "${include[*]}")" \
        --skip=download/empty \
        --setup-hook='mkdir -p "$1"/var/cache/apt/archives/' \
        --setup-hook="sync-in '$out/apt-cache' /var/cache/apt/archives/" \
        --setup-hook="mkdir -p \"\$1$packages_build\"" \
        --setup-hook="copy-in ${debs[*]} '$packages_build'" \
        --customize-hook="rm -f ${debs[*]/#/\"\$1\"}; rmdir -p --ignore-fail-on-non-empty \"\$1$packages_build\"" \
        --customize-hook="sync-out /var/cache/apt/archives '$out/apt-cache'" \
        --customize-hook='rm -f "$1"/var/cache/apt/archives/*.deb "$1"/var/lib/apt/lists/*_Packages' \
        bookworm "$root" \
        "deb $mirror bookworm main non-free-firmware" \
        "deb $mirror bookworm-updates main non-free-firmware" \
        "deb $mirror bookworm-backports main non-free-firmware" \
        "deb $security bookworm-security main non-free-firmware"
    echo "$root_stamp" > "$out/root.stamp"
fi
[ "${ORDER_BOARD_BROKEN_BOARD:-0}" != 1 ] || break_board

step "the appliance's settings"
echo order-board > "$root/etc/hostname"
# pam_env reads it at every login, the board's too, and complains when there is none.
echo LANG=C.UTF-8 > "$root/etc/default/locale"
install -D -m 644 "$image_files/no-reboot-watchdog.conf" "$root/etc/systemd/system.conf.d/no-reboot-watchdog.conf"
printf '127.0.0.1\tlocalhost\n127.0.1.1\torder-board\n::1\tlocalhost ip6-localhost ip6-loopback\n' > "$root/etc/hosts"
mkdir -p "$root/boot/efi"
# Either slot may hold this file system, on any disk built from this tree: partitions by their
# names, and the root from GRUB's command line (rootflags there).
cat > "$root/etc/fstab" <<FSTAB
# The boot partition, with order-board.txt. A damaged one still lets the board start. Read-only
# but for the moment of a write (boot-partition-rw), so a power cut leaves it clean; checked at
# each start all the same, in case one came during a write.
PARTLABEL=boot /boot/efi vfat ro,umask=0077,noatime,nofail 0 2
# What outlives every update: the queue, its history, devices, token and board settings.
PARTLABEL=data /data ext4 rw,noatime,errors=remount-ro 0 2
/data/queue-service /var/lib/queue-service none bind,x-systemd.requires-mounts-for=/data 0 0
FSTAB
# The board's defaults, to which order-board.txt's lines are added at each boot.
install -D -m 644 "$root/etc/order-board-appliance/order-board/order-board.conf" \
    "$root/usr/share/order-board-image/order-board.conf"
install -D -m 755 -t "$root/usr/libexec/order-board-image" \
    "$image_files/apply-settings" "$image_files/boot-partition-rw" "$image_files/grow-data" \
    "$image_files/serial-console"
install -m 644 -t "$root/lib/systemd/system" "$image_files/order-board-settings.service" \
    "$image_files/order-board-grow-data.service" "$image_files/queue-service-token.service"
install -D -m 644 "$image_files/serial-getty.conf" "$root/etc/systemd/system/serial-getty@ttyS0.service.d/console.conf"
install -m 644 -t "$root/etc/systemd/network" "$image_files/20-wired.network" "$image_files/25-wireless.network"
# The queue on the shop's network, with a token of this machine's own, made at first boot.
sed -i 's/^listen = .*/listen = 0.0.0.0:8080/; s/^;token-file = /token-file = /' "$root/etc/queue-service/queue-service.conf"
# The board's settings as order-board.txt set them, which the staff page's Board tab shows, and
# the update engine; once each, also in a root file system that a later build reuses.
sed -i '/^board-config = /d; /^update-command = /d' "$root/etc/queue-service/queue-service.conf"
cat >> "$root/etc/queue-service/queue-service.conf" <<'CONF'
board-config = /etc/order-board-appliance/order-board/order-board.conf
update-command = /usr/libexec/order-board-image/order-board-update
CONF
systemctl --root="$root" enable order-board-settings.service order-board-grow-data.service \
    queue-service-token.service systemd-networkd.service iwd.service > /dev/null 2>&1
# Nothing waits for the network: the service listens on every address as it comes.
systemctl --root="$root" disable systemd-networkd-wait-online.service > /dev/null 2>&1 || true
# A new machine id at first boot, and the first-boot units with it.
: > "$root/etc/machine-id"
install_update_engine

step "the system slot and the update"
kernel=$(find "$root/boot" -maxdepth 1 -name 'vmlinuz-*' | sort -V | tail -1)
[ -f "$root/boot/initrd.img-${kernel##*/vmlinuz-}" ] || fail "no initrd for $kernel"
# GRUB starts the kernel of the slot it chose, under a name that every slot has.
ln -sfn "${kernel##*/}" "$root/boot/vmlinuz"
ln -sfn "initrd.img-${kernel##*/vmlinuz-}" "$root/boot/initrd.img"
mib=1048576
root_mib=$(( $(du -sm "$root" | cut -f1) * 115 / 100 + 256 ))
rm -f "$out/root.part"
mke2fs -q -t ext4 -L order-board -d "$root" "$out/root.part" "${root_mib}M" > /dev/null 2>&1
write_bundle "$out/root.part"
if [ "${IMAGE:-1}" = 0 ]; then
    rm -f "$out/root.part"
    step "done"
    exit 0
fi

step "the boot and data partitions"
root_uuid=$(cat /proc/sys/kernel/random/uuid)
b_uuid=$(cat /proc/sys/kernel/random/uuid)
data_fs_uuid=$(cat /proc/sys/kernel/random/uuid)
mkdir -p "$esp_dir"
boot_loader "$esp_dir" "$data_fs_uuid" "$root_uuid" "$b_uuid"
cp "$image_files/order-board.txt" "$esp_dir/order-board.txt"
esp_mib=$(( $(du -sm "$esp_dir" | cut -f1) + 64 ))
mkfs.vfat -F 32 -n ORDER-BOARD -C "$out/esp.part" $((esp_mib * 1024)) > /dev/null
mcopy -s -i "$out/esp.part" "$esp_dir"/* ::/
# Room for a later system larger than this one; the data partition grows at first boot.
slot_mib=$(( root_mib + 512 ))
data_mib=64
data_folder "$out/data"
rm -f "$out/data.part"
mke2fs -q -t ext4 -T default -L order-data -U "$data_fs_uuid" -d "$out/data" "$out/data.part" "${data_mib}M" > /dev/null 2>&1

step "the disk: GPT, then the partitions in place"
truncate -s $(( (1 + esp_mib + 2 * slot_mib + data_mib + 1) * mib )) "$image"
linux=4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709
sfdisk --quiet "$image" <<LAYOUT
label: gpt
unit: sectors
start=2048, size=$((esp_mib * 2048)), type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, name="boot"
start=$(( (1 + esp_mib) * 2048 )), size=$((slot_mib * 2048)), type=$linux, uuid=$root_uuid, name="system-a"
start=$(( (1 + esp_mib + slot_mib) * 2048 )), size=$((slot_mib * 2048)), type=$linux, uuid=$b_uuid, name="system-b"
start=$(( (1 + esp_mib + 2 * slot_mib) * 2048 )), size=$((data_mib * 2048)), type=$linux, name="data"
LAYOUT
dd if="$out/esp.part" of="$image" bs=1M seek=1 conv=notrunc,sparse status=none
dd if="$out/root.part" of="$image" bs=1M seek=$((1 + esp_mib)) conv=notrunc,sparse status=none
dd if="$out/data.part" of="$image" bs=1M seek=$((1 + esp_mib + 2 * slot_mib)) conv=notrunc,sparse status=none
rm -rf "$out/esp.part" "$out/root.part" "$out/data.part" "$out/data"

printf '%s: %d MiB; root file system %d MiB used, boot partition %d MiB used\n' \
    "$(basename "$image")" $(( $(stat -c %s "$image") / mib )) "$(du -sm "$root" | cut -f1)" "$(du -sm "$esp_dir" | cut -f1)"
if [ "${XZ:-1}" != 0 ]; then
    step "xz"
    # Every core, and a preset that on two cores takes half the time of -6 for 8% more bytes.
    xz -T0 -3 -k -f "$image"
    echo "$(basename "$image").xz: $(( $(stat -c %s "$image.xz") / mib )) MiB"
fi
step "done"

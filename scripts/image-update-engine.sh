# Sourced by scripts/build-image.sh: the update engine of the image (RAUC with GRUB counting
# the tries), its signing key, the data partition's first content, the boot partition's GRUB
# and the signed update bundle. Uses $out, $root, $version and $image_files of the build.
update_files=$image_files/update
compatible=order-board-amd64

# The key that signs this folder's updates; made once, and the images built with it trust
# only it.
signing_keys() {
    keys=$(realpath -m "${ORDER_BOARD_KEYS:-$out/keys}")
    if [ ! -f "$keys/update.key.pem" ] || [ ! -f "$keys/update.cert.pem" ]; then
        [ ! -e "$keys/update.key.pem" ] || fail "$keys has update.key.pem but no update.cert.pem"
        mkdir -p "$keys"
        chmod 700 "$keys"
        openssl req -x509 -newkey rsa:3072 -nodes -days 36500 -subj "/O=Order board/CN=Order board updates" \
            -keyout "$keys/update.key.pem.new" -out "$keys/update.cert.pem" 2> /dev/null
        mv "$keys/update.key.pem.new" "$keys/update.key.pem"
        echo "a new signing key in $keys"
    fi
}

# The engine in the root file system: RAUC and its D-Bus service, the trial at each start, the
# installation from a stick, and the data partition in the file system table.
install_update_engine() {
    install -d "$root/etc/rauc" "$root/data" "$root/usr/lib/order-board-image"
    sed "s/@COMPATIBLE@/$compatible/" "$update_files/system.conf.in" > "$root/etc/rauc/system.conf"
    install -m 644 "$keys/update.cert.pem" "$root/etc/rauc/keyring.pem"
    echo "$version" > "$root/usr/lib/order-board-image/version"
    install -D -m 755 -t "$root/usr/libexec/order-board-image/grub" "$update_files/grub-editenv"
    install -m 755 -t "$root/usr/libexec/order-board-image" "$update_files/order-board-update" \
        "$update_files/order-board-trial" "$update_files/install-from-media" "$update_files/after-install"
    install -m 644 -t "$root/lib/systemd/system" "$update_files/rauc.service" \
        "$update_files/order-board-trial.service" "$update_files/order-board-install-from-media.service"
    install -D -m 644 "$update_files/de.pengutronix.rauc.conf" "$root/usr/share/dbus-1/system.d/de.pengutronix.rauc.conf"
    install -D -m 644 "$update_files/de.pengutronix.rauc.service" \
        "$root/usr/share/dbus-1/system-services/de.pengutronix.rauc.service"
    install -D -m 644 "$update_files/50-order-board-update.rules" "$root/etc/polkit-1/rules.d/50-order-board-update.rules"
    install -D -m 644 "$update_files/queue-service-data.conf" "$root/etc/systemd/system/queue-service.service.d/data.conf"
    systemctl --root="$root" enable order-board-trial.service order-board-install-from-media.service > /dev/null 2>&1
}

# A test aid: a system whose board exits at once, so that its trial fails.
break_board() {
    printf '#!/bin/sh\necho "order-board: built to fail (ORDER_BOARD_BROKEN_BOARD=1)" >&2\nexit 1\n' > "$root/usr/bin/order-board"
}

# The data partition's first content, in folder $1: GRUB's state, with A to start, and the
# folders of the queue and of the updates' outcome, owned as in the root file system.
data_folder() {
    local data=$1 service_uid service_gid
    service_uid=$(chroot "$root" id -u queue-service)
    service_gid=$(chroot "$root" id -g queue-service)
    rm -rf "$data"
    install -d "$data/boot" "$data/rauc"
    install -d -o "$service_uid" -g "$service_gid" -m 750 "$data/queue-service"
    install -d -o 0 -g "$service_gid" -m 2775 "$data/update"
    grub-editenv "$data/boot/grubenv" create
    grub-editenv "$data/boot/grubenv" set ORDER="A B" A_OK=1 A_TRY=0 B_OK=0 B_TRY=0
}

# GRUB on the boot partition folder $1, for the disk whose data partition has file system
# UUID $2 and whose slots have partition UUIDs $3 and $4.
boot_loader() {
    local esp=$1 config
    config=$(mktemp)
    sed -e "s/@DATA_UUID@/$2/" -e "s/@A_UUID@/$3/" -e "s/@B_UUID@/$4/" "$update_files/grub.cfg.in" > "$config"
    mkdir -p "$esp/EFI/BOOT"
    grub-mkstandalone -O x86_64-efi --locales= --fonts= --themes= -o "$esp/EFI/BOOT/BOOTX64.EFI" "boot/grub/grub.cfg=$config"
    rm -f "$config"
}

# order-board-VERSION-amd64.update: the system file system image $1, signed.
write_bundle() {
    local system=$1 bundle=$out/order-board-$version-amd64.update work=$out/bundle
    rm -rf "$work" "$bundle"
    mkdir -p "$work"
    ln "$system" "$work/system.ext4"
    cat > "$work/manifest.raucm" <<MANIFEST
[update]
compatible=$compatible
version=$version

[bundle]
format=verity

[image.system]
filename=system.ext4
MANIFEST
    rauc bundle --cert="$keys/update.cert.pem" --key="$keys/update.key.pem" \
        --mksquashfs-args="-processors 4" "$work" "$bundle" > /dev/null
    rm -rf "$work"
    echo "$(basename "$bundle"): $(( $(stat -c %s "$bundle") / 1048576 )) MiB"
}

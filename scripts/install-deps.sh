#!/usr/bin/env bash
# Installs what building and running need on Debian 12, with "tests" what the tests and CI's
# checks need too, with "image" what scripts/build-image.sh needs, and with "arm64" what
# cross-building for arm64 needs (see scripts/cross-build-arm64.sh); safe to run again.
# Usage: scripts/install-deps.sh [tests] [image] [arm64]
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The same for every architecture built for: tools, and headers alone.
packages=(
  build-essential cmake pkg-config git
  nlohmann-json3-dev libcli11-dev espeak-ng-data
  fonts-dejavu-core python3-fonttools
  dpkg-dev
)
# Built against, so needed for each architecture built for.
libraries=(
  qt6-base-dev qt6-multimedia-dev libgl-dev libx11-dev libxext-dev
  libboost-dev libcpp-httplib-dev libsqlite3-dev libsqlitecpp-dev libqrencode-dev libssl-dev
  libbenchmark-dev
  libespeak-ng-dev libicu-dev libsystemd-dev
)
packages+=("${libraries[@]}")
image_packages=(mmdebstrap mtools dosfstools fdisk xz-utils
  rauc squashfs-tools grub-efi-amd64-bin grub-common openssl)
for want in "$@"; do
  case $want in
  tests)
    packages+=(
      chromium wrk curl clang libclang-rt-14-dev clang-tidy cppcheck
      lintian appstream desktop-file-utils systemd iproute2
      xvfb xauth x11-xserver-utils x11-utils openbox xdotool dbus
      pulseaudio pulseaudio-utils sox
      zbar-tools
      cage xwayland qt6-wayland grim imagemagick procps
      optipng
      libreoffice-calc-nogui
      prometheus
      "${image_packages[@]}" qemu-system-x86 ovmf jq cryptsetup-bin
    )
    ;;
  image)
    packages+=("${image_packages[@]}")
    ;;
  arm64)
    # Multiarch: the arm64 libraries beside the machine's own, where apt keeps both at one
    # version, and qemu-user, through which binfmt runs what was built.
    packages+=(crossbuild-essential-arm64 qemu-user-static binfmt-support "${libraries[@]/%/:arm64}")
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
      $sudo dpkg --add-architecture arm64
    fi
    ;;
  *)
    echo "usage: scripts/install-deps.sh [tests] [image] [arm64]" >&2
    exit 2
    ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Any Node.js with npm will do for fetching the fonts; Debian's only where none is there.
command -v npm >/dev/null || missing+=(nodejs npm)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The icon fonts, the browser driver for the staff page test and the ESC/POS encoder for the
# printer tests, pinned by package-lock.json.
for package in material-icons playwright-core @point-of-sale/receipt-printer-encoder; do
  pinned=$(sed -n "s|.*\"$package\": \"\(.*\)\".*|\1|p" package.json)
  if ! grep -q "\"version\": \"$pinned\"" "node_modules/$package/package.json" 2>/dev/null; then
    npm ci --no-audit --no-fund --loglevel=error
    break
  fi
done

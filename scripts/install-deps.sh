#!/usr/bin/env bash
# Installs what building and running need on Debian 12, and with "tests" what the tests
# and CI's checks need too, and with "image" what scripts/build-image.sh needs; safe to run
# again. Usage: scripts/install-deps.sh [tests|image]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-multimedia-dev libgl-dev nlohmann-json3-dev libx11-dev libxext-dev
  libboost-dev libcpp-httplib-dev libsqlite3-dev libsqlitecpp-dev libcli11-dev libqrencode-dev libssl-dev
  libbenchmark-dev
  libespeak-ng-dev espeak-ng-data libicu-dev libsystemd-dev
  fonts-dejavu-core python3-fonttools
  dpkg-dev
)
image_packages=(mmdebstrap mtools dosfstools fdisk xz-utils)
if [ "${1:-}" = image ]; then
  packages+=("${image_packages[@]}")
elif [ "${1:-}" = tests ]; then
  packages+=("${image_packages[@]}" qemu-system-x86 ovmf
    chromium wrk curl clang libclang-rt-14-dev clang-tidy cppcheck
    lintian appstream desktop-file-utils systemd iproute2
    xvfb xauth x11-xserver-utils x11-utils openbox xdotool dbus
    pulseaudio pulseaudio-utils sox
    zbar-tools
    cage xwayland qt6-wayland grim imagemagick procps
    optipng
    prometheus
  )
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Any Node.js with npm will do for fetching the fonts; Debian's only where none is there.
command -v npm >/dev/null || missing+=(nodejs npm)
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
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

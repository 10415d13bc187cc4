#!/usr/bin/env bash
# scripts/cross-build-arm64.sh [OUT_DIR]: cross-builds the board and the queue service for arm64
# (a Raspberry Pi 4 or 5 with Debian 12 or Raspberry Pi OS) in the build tree OUT_DIR (default
# build-arm64), and makes the three packages there: order-board and queue-service for arm64,
# order-board-appliance for all, as on amd64. Installs first what it needs, beside this
# machine's own packages (scripts/install-deps.sh arm64). The tree's tests are configured but
# not built: tests/arm64 builds and runs the service's.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-arm64}")

fail() { echo "cross-build-arm64: $*" >&2; exit 1; }
step() { printf '== %s (%ds)\n' "$*" "$SECONDS"; }

step "what cross-building needs"
scripts/install-deps.sh arm64

step "the board and the service, in $out"
if [ ! -f "$out/CMakeCache.txt" ]; then
    launcher=()
    command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    # cpack builds only what it installs, which is built here first, two at a time; not the tests.
    cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
        -DCMAKE_BUILD_TYPE=Release -DORDER_BOARD_BENCHMARKS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
        "${launcher[@]}" > /dev/null
fi
cmake --build "$out" -j2 --target order-board order-board-sound notify-relay queue-service > /dev/null

# Run through qemu-user by name, so that this needs no binfmt.
qemu-aarch64-static "$out/service/queue-service" --version > /dev/null \
    || fail "the arm64 queue-service does not run under qemu-user"

step "the packages"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$out/CPackConfig.cmake")
rm -f "$out"/*.deb
(cd "$out" && cpack -G DEB > /dev/null)
for p in order-board queue-service order-board-appliance; do
    deb=$(find "$out" -maxdepth 1 -name "${p}_${version}_*.deb" | head -1)
    [ -n "$deb" ] || fail "cpack made no ${p}_${version}_*.deb"
    printf '%s\n  Depends: %s\n' "$deb" "$(dpkg-deb -f "$deb" Depends)"
done
step "done"

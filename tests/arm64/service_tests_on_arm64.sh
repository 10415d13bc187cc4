#!/usr/bin/env bash
# service_tests_on_arm64.sh BUILD_DIR: cross-builds the board and the service for arm64 in
# BUILD_DIR (scripts/cross-build-arm64.sh, packages too), then builds the service's tests there
# and runs them, as they are, on this machine: binfmt hands every arm64 program, the tests and
# the queue-service they start, to qemu-user.
set -euo pipefail
build=$(realpath -m "$1")
cd "$(dirname "$0")/../.."

scripts/cross-build-arm64.sh "$build"

if [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
    mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    update-binfmts --enable qemu-aarch64
fi

printf '== the service tests (%ds)\n' "$SECONDS"
cmake --build "$build/tests/service" -j2 > /dev/null
printf '== running them under qemu-user (%ds)\n' "$SECONDS"
ctest --test-dir "$build/tests/service" --output-on-failure -j2
printf '== done (%ds)\n' "$SECONDS"

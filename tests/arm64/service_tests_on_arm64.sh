#!/usr/bin/env bash
# service_tests_on_arm64.sh ARM64_BUILD_DIR HOST_BUILD_DIR: cross-builds the board and the service
# for arm64 in ARM64_BUILD_DIR (scripts/cross-build-arm64.sh, packages too), then builds the
# service's tests there and runs them on this machine, where binfmt hands every arm64 program to
# qemu-user. The tests that start a program run from HOST_BUILD_DIR, this machine's own build of
# the same checkout with its tests built, against the arm64 queue-service.
set -euo pipefail
build=$(realpath -m "$1")
host=$(realpath "$2")
# Debian 12's qemu-user (7.2) refuses the clone() with CLONE_PIDFD that QProcess makes, so an arm64
# test cannot start a program: these tests, which start a queue-service (or, escpos_reader, node
# for its tickets), run from this machine's build with QUEUE_SERVICE_BINARY naming the arm64 one.
starting=(api security durability database undo concurrency expiry cli hostile_client
    queue_version pair paired_devices figures board_settings backup system lock_out printer_tap
    escpos_reader)
starting="^queue_service_($(IFS='|'; echo "${starting[*]}"))\$"
# Not emulated: qemu-user 7.2 answers TCP_INFO with 4 of its 104 bytes, so an emulated service
# cannot see how much a subscriber has taken, which the event stream's test is about.
not_emulated="^queue_service_event_stream\$"
cd "$(dirname "$0")/../.."

scripts/cross-build-arm64.sh "$build"

if [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
    mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    update-binfmts --enable qemu-aarch64
fi

printf '== the service tests (%ds)\n' "$SECONDS"
cmake --build "$build/tests/service" -j2 > /dev/null
printf '== running those that start no program, under qemu-user (%ds)\n' "$SECONDS"
arm64=0
ctest --test-dir "$build/tests/service" --output-on-failure -j2 -E "$starting|$not_emulated" || arm64=$?
printf '== running those that do from %s, against the arm64 queue-service (%ds)\n' "$host" "$SECONDS"
host_run=0
QUEUE_SERVICE_BINARY="$build/service/queue-service" \
    ctest --test-dir "$host/tests/service" --output-on-failure -j2 -R "$starting" || host_run=$?
printf '== done (%ds)\n' "$SECONDS"
[ "$arm64" = 0 ] && [ "$host_run" = 0 ]

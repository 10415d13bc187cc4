#!/usr/bin/env bash
# Installs what is missing and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Said each time, since a folder configured otherwise keeps its cached choices.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DORDER_BOARD_BENCHMARKS=ON >/dev/null
cmake --build build -j"$(nproc)" "$@"

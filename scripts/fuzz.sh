#!/usr/bin/env bash
# Builds the queue-answer fuzzer with clang in build-fuzz/ and runs it for SECONDS
# (default 60). Exits non-zero when libFuzzer finds a crash, leak or hang; the input
# that caused it is then in build-fuzz/findings/. Needs clang and libclang-rt-14-dev.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build-fuzz

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target queue_answer_fuzzer -j2

# libFuzzer writes what it learns into its corpus folder: a working copy inside the
# build folder keeps the seeds in fuzz/corpus/ as committed.
mkdir -p "$build/corpus" "$build/findings"
cp fuzz/corpus/* "$build/corpus/"

"$build/queue_answer_fuzzer" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -dict=fuzz/queue_answer.dict -artifact_prefix="$build/findings/" \
  "$build/corpus"

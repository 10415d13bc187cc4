#!/usr/bin/env bash
# Builds the fuzzers with clang in build-fuzz/ and runs them for SECONDS (default 60) in
# all: the queue-answer decoder three quarters of it, the event-stream reader the rest. Exits non-zero when libFuzzer finds a crash, leak or hang; the input
# that caused it is then in build-fuzz/findings/. Needs clang and libclang-rt-14-dev.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build-fuzz

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target queue_answer_fuzzer event_stream_fuzzer -j2

# libFuzzer writes what it learns into its corpus folder: a working copy inside the
# build folder keeps the seeds in fuzz/corpus/ as committed.
mkdir -p "$build/corpus" "$build/stream-corpus" "$build/findings"
cp fuzz/corpus/* "$build/corpus/"
cp fuzz/stream-corpus/* "$build/stream-corpus/"
stream_seconds=$(( seconds / 4 > 0 ? seconds / 4 : 1 ))

"$build/event_stream_fuzzer" \
  -max_total_time="$stream_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$build/findings/" "$build/stream-corpus"

"$build/queue_answer_fuzzer" \
  -max_total_time="$(( seconds - stream_seconds ))" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -dict=fuzz/queue_answer.dict -artifact_prefix="$build/findings/" \
  "$build/corpus"

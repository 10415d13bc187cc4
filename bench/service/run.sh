#!/usr/bin/env bash
# Measures queue-service under wrk on loopback: GET /api/v1/queue holding 100 orders, then
# changes (adds and removals, each one SQLite transaction synced to disk). Then, on a database
# holding 90 busy days of history, the time of GET /metrics and of the CSV of all 90 days.
#
# Usage: bench/service/run.sh [BUILD_DIR]      (default: build; configured when new)
# Environment: DURATION (10s), THREADS (2), CONNECTIONS (16); QUEUE_SERVICE=BINARY measures
# that binary instead of building one, e.g. an older build to compare with (BUSY_HISTORY=BINARY
# then names the filler of 90 busy days).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${1:-$repo/build}
duration=${DURATION:-10s}
threads=${THREADS:-2}
connections=${CONNECTIONS:-16}

for tool in cmake curl wrk; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

service=${QUEUE_SERVICE:-}
busy_history=${BUSY_HISTORY:-}
if [[ -z $service ]]; then
  [[ -f $build/CMakeCache.txt ]] || cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target queue-service busy_history -j2 >/dev/null
  service=$build/service/queue-service
  busy_history=$build/bench/service/busy_history
fi

scratch=$(mktemp -d)
pid=
stop_service() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  pid=
}
stop() {
  stop_service
  rm -rf "$scratch"
}
trap stop EXIT

# Starts the service on database $1 and sets base to its address.
start_service() {
  "$service" --listen 127.0.0.1:0 --db "$1" --ready-ttl 0 >"$scratch/service.log" 2>&1 &
  pid=$!
  base=
  for _ in $(seq 100); do
    base=$(sed -n 's/.*listening on \(http:[^,]*\),.*/\1/p' "$scratch/service.log")
    [[ -n $base ]] && break
    kill -0 "$pid" 2>/dev/null || { cat "$scratch/service.log" >&2; exit 1; }
    sleep 0.05
  done
  [[ -n $base ]] || { echo "queue-service did not start" >&2; exit 1; }
}

start_service "$scratch/queue.sqlite3"

# 100 orders: 50 being prepared, 50 ready.
change() { curl -sf -o /dev/null -H 'Content-Type: application/json' "$@"; }
for i in $(seq 100); do change -d "{\"number\": \"B$i\"}" "$base/api/v1/orders"; done
for i in $(seq 1 2 100); do change -X POST "$base/api/v1/orders/B$i/ready"; done

# One line per run: requests per second, p99 latency, and any failures wrk saw.
summarize() {
  awk -v label="$1" '
    /Requests\/sec:/ { rps = $2 }
    /^ +99%/ { p99 = $2 }
    /Non-2xx or 3xx responses:/ { bad = $NF }
    /Socket errors:/ { sub(/^ +/, ""); errors = $0 }
    END {
      printf "%-44s %10s req/s   p99 %8s", label, rps, p99
      if (bad) printf "   non-2xx: %s", bad
      if (errors) printf "   %s", errors
      printf "\n"
    }'
}

echo "queue-service on $base, wrk $threads threads, $connections connections, $duration each"
wrk -t"$threads" -c"$connections" -d"$duration" --latency "$base/api/v1/queue" |
  summarize "GET /api/v1/queue (100 orders)"
wrk -t"$threads" -c"$connections" -d"$duration" --latency -s "$here/add_remove.lua" "$base" |
  summarize "POST /api/v1/orders + DELETE (add/remove)"

# The owner's reads over 90 busy days (600 orders a day): median and slowest of 20 each.
stop_service
"$busy_history" "$scratch/busy.sqlite3" 90
start_service "$scratch/busy.sqlite3"
timed() {
  local label=$1 url=$2
  for _ in $(seq 20); do curl -sf -o "$scratch/answer" -w '%{time_total}\n' "$url"; done >"$scratch/times"
  sort -n "$scratch/times" | awk -v label="$label" -v bytes="$(wc -c <"$scratch/answer")" '
      { t[NR] = $1 * 1000 }
      END { printf "%-44s median %6.1f ms   slowest %6.1f ms   %d bytes\n", label, t[int((NR + 1) / 2)], t[NR], bytes }'
}
first=$(date -d '89 days ago' +%F)
timed "GET /metrics" "$base/metrics"
timed "GET /api/v1/history.csv (90 days)" "$base/api/v1/history.csv?from=$first&to=$(date +%F)"
timed "GET /api/v1/figures (7 days)" "$base/api/v1/figures"

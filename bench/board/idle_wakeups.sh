#!/usr/bin/env bash
# The idle board's cost: wake-ups a second (voluntary context switches of all its threads) and share of
# one core, over a quiet minute against a still queue-service, without and with the systemd
# watchdog. Usage: bench/board/idle_wakeups.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-60}
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'kill $service_pid 2>/dev/null || true; rm -rf "$work"' EXIT

"$build/service/queue-service" --db "$work/queue.sqlite3" --listen 127.0.0.1:0 2>"$work/service.log" &
service_pid=$!
for _ in $(seq 50); do grep -q listening "$work/service.log" && break; sleep 0.1; done
port=$(sed -n 's/.*listening on http:\/\/127.0.0.1:\([0-9]*\).*/\1/p' "$work/service.log")

switches() {  # voluntary context switches of every thread of $1: its own waits ending
  cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'
}
ticks() {  # user and system clock ticks of $1
  awk '{print $14 + $15}' /proc/"$1"/stat
}

measure() {  # label, then environment assignments for the board
  local label=$1; shift
  env XDG_CONFIG_HOME="$work" "$@" "$build/src/order-board" --url "http://127.0.0.1:$port/api/v1/queue" \
    >/dev/null 2>&1 &
  local pid=$!
  sleep 5  # start-up and the first polls are not idle
  local s0 t0 s1 t1
  s0=$(switches $pid); t0=$(ticks $pid)
  sleep "$seconds"
  s1=$(switches $pid); t1=$(ticks $pid)
  kill $pid; wait $pid 2>/dev/null || true
  awk -v l="$label" -v s=$((s1 - s0)) -v t=$((t1 - t0)) -v d="$seconds" -v hz="$(getconf CLK_TCK)" \
    'BEGIN {printf "%-28s %.2f wake-ups/s, %.3f%% of a core\n", l, s / d, 100 * t / hz / d}'
}

measure "no watchdog"
measure "watchdog 10 s (ping each 5 s)" WATCHDOG_USEC=10000000 NOTIFY_SOCKET="$work/nobody-listens"

#!/usr/bin/env bash
# Memory and descriptors of the polling board over many polls, against a good and a hung
# server on loopback; fails when either grows. Usage: tests/soak/soak.sh POLL_SOAK_BINARY [POLLS]
set -euo pipefail
soak=$1
polls=${2:-100000}
here=$(dirname "$0")
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

trap 'kill $(jobs -p) 2>/dev/null || true' EXIT

run_against() {  # mode, polls, period ms, timeout ms
  /usr/bin/python3 "$here/queue_server.py" "$port" "$1" 100 &
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
  echo "== $1 server, $2 polls every $3 ms, answers abandoned after $4 ms"
  "$soak" "http://127.0.0.1:$port/api/v1/queue" "$2" "$3" "$4"
  kill %1 && wait %1 2>/dev/null || true
}

run_against good "$polls" 10 30000
# A poll without an answer holds the next one back until its deadline (nothing tells a late
# answer from a fresh one without a version), so a short deadline keeps this part short.
run_against hang 1000 10 20

#!/usr/bin/env bash
# Runs the board from BUILD_DIR, with a demo queue service when none answers on 127.0.0.1:8080.
# The service it started ends with the board; SIGTERM, SIGHUP or SIGINT to this script end
# both, so no board is left behind without its script.
# Only our own service is known to stream its changes, so only then does the board follow
# the stream (--live); any other service is polled alone.
#
# Usage: scripts/start-board.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR}

board_pid=
service_pid=
stop() {
  if [ -n "$board_pid" ]; then
    kill -TERM "$board_pid" 2>/dev/null || true
    wait "$board_pid" 2>/dev/null || true
  fi
  [ -z "$service_pid" ] || kill -TERM "$service_pid" 2>/dev/null || true
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

service_pid=$(scripts/start-queue-service.sh "$build/service/queue-service")
board_options=()
[ -z "$service_pid" ] || board_options+=(--live)
# In the background, so that a signal is taken at once rather than after the board ends.
"$build/src/order-board" "${board_options[@]}" &
board_pid=$!
wait "$board_pid"

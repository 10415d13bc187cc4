#!/usr/bin/env bash
# Builds the board and the queue service, starts a demo service when none answers on
# 127.0.0.1:8080, and runs the board; closing the board stops the service it started.
# Only our own service is known to stream its changes, so only then does the board follow
# the stream (--live); any other service is polled alone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh --target order-board queue-service
service_pid=$(scripts/start-queue-service.sh build/service/queue-service)
board_options=()
if [ -n "$service_pid" ]; then
  trap 'kill "$service_pid" 2>/dev/null || true' EXIT
  board_options+=(--live)
fi
build/src/order-board "${board_options[@]}"

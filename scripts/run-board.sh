#!/usr/bin/env bash
# Builds the board and the queue service, starts a demo service when none answers on
# 127.0.0.1:8080, and runs the board; closing the board stops the service it started.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh --target order-board queue-service
exec scripts/start-board.sh build

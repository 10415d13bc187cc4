#!/usr/bin/env bash
# Makes sure a queue service answers on 127.0.0.1:8080 for the board: starts the demo kitchen
# there unless something already listens, in which case that service is used.
#
# Usage: scripts/start-queue-service.sh PATH/TO/queue-service
#
# stdout: the PID of the service this script started, alone on one line, or nothing when it
#         used the one already there; stop it with `kill PID` when the board closes.
# stderr: one line saying which it was, or why it failed.
# Exit status: 0 when a service listens on 127.0.0.1:8080, 1 when it could not be started,
#              2 on wrong usage.
set -euo pipefail

readonly host=127.0.0.1 port=8080

binary=${1:-}
if [[ $# -ne 1 || ! -x $binary ]]; then
  echo "usage: $0 PATH/TO/queue-service (an executable)" >&2
  exit 2
fi

listening() { (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; }

if listening; then
  echo "queue-service: using the service already listening on $host:$port" >&2
  exit 0
fi

log_dir=${XDG_STATE_HOME:-${HOME:-${TMPDIR:-/tmp}}/.local/state}/order-board
mkdir -p "$log_dir"
log=$log_dir/queue-service.log
# Its output goes to the log and never to this script's stdout: a caller that reads the PID
# with $(...) would otherwise wait until the service ends.
"$binary" --demo --listen "$host:$port" </dev/null >>"$log" 2>&1 &
pid=$!

for _ in $(seq 50); do
  if ! kill -0 "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    if listening; then  # another start won the race for the port
      echo "queue-service: using the service already listening on $host:$port" >&2
      exit 0
    fi
    echo "queue-service: failed to start (exit $status): $(tail -n 1 "$log")" >&2
    exit 1
  fi
  if listening; then
    echo "queue-service: started the demo kitchen on http://$host:$port (pid $pid, log $log)" >&2
    echo "$pid"
    exit 0
  fi
  sleep 0.1
done
kill "$pid"
echo "queue-service: not listening on $host:$port after 5 s; see $log" >&2
exit 1

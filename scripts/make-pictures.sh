#!/usr/bin/env bash
# Remakes docs/board.png and docs/staff-page.png from the real programs: a queue-service on a
# free loopback port with a throw-away database and a scripted queue, the board under Xvfb at
# 1200 x 720, and the staff page in headless Chromium. Run it after a visual change.
#
# Usage: scripts/make-pictures.sh [BUILD_DIR]   (default build/, built here if out of date)
# Needs the packages of `scripts/install-deps.sh tests` (Xvfb, ImageMagick, Chromium, optipng,
# curl) and node_modules from `npm ci`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

for tool in Xvfb import optipng curl node /usr/bin/chromium; do
  command -v "$tool" >/dev/null || {
    echo "make-pictures: $tool is missing; run scripts/install-deps.sh tests" >&2
    exit 1
  }
done

if [ "$build" = build ]; then
  scripts/build.sh --target order-board queue-service
else
  cmake --build "$build" --target order-board queue-service
fi

scratch=$(mktemp -d)
pids=()
stop() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits up to 20 s for a line matching $2 in file $1; nothing here should take a tenth of that.
wait_for_line() {
  for _ in $(seq 200); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "make-pictures: no \"$2\" in $1 after 20 s:" >&2
  tail -n 5 "$1" >&2
  exit 1
}

# Ready orders stay until picked up, so the queue holds still while the pictures are taken.
"$build/service/queue-service" --listen 127.0.0.1:0 --db "$scratch/queue.sqlite3" --ready-ttl 0 \
  </dev/null >"$scratch/service.log" 2>&1 &
pids+=($!)
wait_for_line "$scratch/service.log" 'listening on http://127.0.0.1:'
base=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$scratch/service.log" | head -n 1)

change() {  # METHOD PATH [BODY]
  curl --silent --show-error --fail --max-time 10 -o /dev/null -X "$1" \
    -H 'Content-Type: application/json' ${3:+--data "$3"} "$base$2"
}
# A lunchtime queue: the oldest two picked up, some ready, the rest still being prepared.
for number in $(seq 101 112); do change POST /api/v1/orders "{\"number\": \"$number\"}"; done
for number in 101 102 103 104 106; do change POST "/api/v1/orders/$number/ready"; done
for number in 101 102; do change DELETE "/api/v1/orders/$number"; done

# The staff page marks 108 ready itself, so that it shows its Undo offer.
node scripts/staff-page-picture.mjs "$base" 108 "$scratch/staff-page.png"

# A display number of Xvfb's own choosing, so that no running X server is in the way.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1200x720x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for_line "$scratch/display" '[0-9]'
display=:$(head -n 1 "$scratch/display")

# Its own config folder, so that the user's order-board.conf does not change the picture.
DISPLAY=$display XDG_CONFIG_HOME=$scratch/config QT_QPA_PLATFORM=xcb \
  "$build/src/order-board" --url "$base/api/v1/queue" >"$scratch/board.log" 2>&1 &
pids+=($!)
wait_for_line "$scratch/board.log" '_closedOrders: 4'
sleep 2  # the answer is logged before the repaint that shows it
import -display "$display" -window root "$scratch/board.png"
optipng -quiet -o5 -strip all "$scratch/board.png" "$scratch/staff-page.png"
mv "$scratch/board.png" "$scratch/staff-page.png" docs/
echo "make-pictures: wrote docs/board.png and docs/staff-page.png" >&2

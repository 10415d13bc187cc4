#!/usr/bin/env bash
# Start-up to first painted frame and peak RSS of the board beside a bare Qt window, under
# the offscreen platform, alternating runs. Usage: bench/board/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-20}
export QT_QPA_PLATFORM=offscreen
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (Debian package: time)"; exit 1; }

measure() {  # prints "milliseconds kilobytes" of one run
  local start=$EPOCHREALTIME kb
  kb=$(/usr/bin/time -f "%M" "$1" 2>&1 >/dev/null | tail -n 1)
  echo "$(( (${EPOCHREALTIME/./} - ${start/./}) / 1000 )) $kb"
}

declare -A milliseconds kilobytes
for ((i = 0; i < runs; i++)); do
  for program in board_first_frame bare_window_first_frame; do
    read -r ms kb < <(measure "$build/bench/board/$program")
    milliseconds[$program]+="$ms "
    kilobytes[$program]+="$kb "
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for program in board_first_frame bare_window_first_frame; do
  printf '%-24s median %s ms, peak RSS median %s kB over %d runs\n' "$program" \
    "$(median <<<"${milliseconds[$program]}")" "$(median <<<"${kilobytes[$program]}")" "$runs"
done

#!/usr/bin/env bash
# journal_priorities_test.sh path/to/order-board
# The real board, offscreen, polling a port where nothing listens: with its stderr the journal
# stream that JOURNAL_STREAM names, each line carries journald's priority prefix, each poll's
# at debug; with JOURNAL_STREAM naming another stream, or none, its lines are as before.
set -euo pipefail
export LC_ALL=C
board=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A port that was free a moment ago: nothing answers there.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
run() {  # LOG [JOURNAL_STREAM]: the board for 2 s, its stderr in LOG
    : > "$1"
    env ${2:+JOURNAL_STREAM=$2} QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work" \
        timeout -s TERM 2 "$board" --url "http://127.0.0.1:$port/api/v1/queue" 2>> "$1" || true
}

touch "$work/journal"
run "$work/journal" "$(stat -c %d:%i "$work/journal")"
grep -qx '<7>fetching...' "$work/journal" && grep -qx '<7>_openedOrders: 0' "$work/journal" \
    && grep -qx '<4>queue service unreachable: connection refused' "$work/journal" \
    || fail "no priorities in the journal's lines: $(head -5 "$work/journal")"
if grep -v '^<[0-7]>' "$work/journal"; then fail "lines without a priority"; fi
echo "to the journal: $(grep -m1 fetching "$work/journal"), $(grep -m1 unreachable "$work/journal")"

touch "$work/elsewhere"
for stream in "" "$(stat -c %d:%i "$work/elsewhere")"; do
    run "$work/terminal" "$stream"
    grep -qx 'fetching...' "$work/terminal" && grep -qx '_closedOrders: 0' "$work/terminal" \
        || fail "the poll's lines changed off the journal (JOURNAL_STREAM=$stream): $(head -5 "$work/terminal")"
    if grep '^<[0-7]>' "$work/terminal"; then fail "a priority off the journal"; fi
done
echo "elsewhere, as before: $(grep -m1 fetching "$work/terminal")"

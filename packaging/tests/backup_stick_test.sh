#!/usr/bin/env bash
# backup_stick_test.sh KEEP_BACKUP
# keep-backup with a folder standing in for the USB stick: the newest 7 backups stay, a night
# with nothing changed writes nothing, and what a stick pulled out halfway left is cleared.
set -euo pipefail
export LC_ALL=C
keep_backup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
stick=$work/stick
mkdir "$stick"

night() {  # night DAY CONTENT
    printf '%s' "$2" > "$work/tonight.backup"
    "$keep_backup" "$stick" "$work/tonight.backup" "$1" > "$work/said"
}
on_stick() { ls -A "$stick" | tr '\n' ' '; }

echo "not ours" > "$stick/photo.jpg"
for day in 01 02 03 04 05 06 07 08 09; do night "2026-03-$day" "queue of day $day"; done
expected="order-board-2026-03-03.backup order-board-2026-03-04.backup order-board-2026-03-05.backup \
order-board-2026-03-06.backup order-board-2026-03-07.backup order-board-2026-03-08.backup \
order-board-2026-03-09.backup photo.jpg "
[ "$(on_stick)" = "$expected" ] || fail "after 9 nights: $(on_stick)"
[ "$(cat "$stick/order-board-2026-03-09.backup")" = "queue of day 09" ] || fail "the newest backup's content"

# A closed day: the same queue as last night. Not a byte goes to the stick.
touch -d '2026-03-09 12:00' "$stick/order-board-2026-03-09.backup"
before=$(stat -c %Y "$stick/order-board-2026-03-09.backup")
night 2026-03-10 "queue of day 09"
[ "$(on_stick)" = "$expected" ] || fail "an unchanged night wrote: $(on_stick)"
[ "$(stat -c %Y "$stick/order-board-2026-03-09.backup")" = "$before" ] || fail "an unchanged night touched the newest"
grep -q "nothing written" "$work/said" || fail "an unchanged night said: $(cat "$work/said")"

# The same as an older night is a change all the same; a half-written file is cleared.
echo "half" > "$stick/.order-board-2026-03-11.backup.part"
night 2026-03-11 "queue of day 05"
expected="order-board-2026-03-04.backup order-board-2026-03-05.backup order-board-2026-03-06.backup \
order-board-2026-03-07.backup order-board-2026-03-08.backup order-board-2026-03-09.backup \
order-board-2026-03-11.backup photo.jpg "
[ "$(on_stick)" = "$expected" ] || fail "after a change back: $(on_stick)"
echo "ok - keep-backup keeps 7, writes only what changed, clears half-written files"

#!/bin/bash
# grub_environment_test.sh SOURCE_DIR: the image's grub-editenv, as RAUC, the installation and
# the trial use it, changes GRUB's environment without moving it to other blocks of the disk;
# GRUB, which reads the data partition without its journal, must find it where it was.
set -uo pipefail
editenv=$1/packaging/image/update/grub-editenv
export PATH=$PATH:/usr/sbin
work=$(mktemp -d -p "$PWD")
trap 'rm -rf "$work"' EXIT
env=$work/grubenv
fail() { echo "FAIL: $*" >&2; exit 1; }
block() { filefrag -e "$env" 2> /dev/null | awk '$1 == "0:" { sub(/\.\.$/, "", $4); print $4 }'; }

/usr/bin/grub-editenv "$env" create
/usr/bin/grub-editenv "$env" set ORDER="A B" A_OK=1 A_TRY=0 B_OK=0 B_TRY=0
before=$(block)
[ -n "$before" ] || { echo "skipped: no block map of files here"; exit 77; }
inode=$(stat -c %i "$env")
"$editenv" "$env" set ORDER="B A" B_OK=1 B_TRIES=2 || fail "set"
"$editenv" "$env" unset B_TRIES || fail "unset"
[ "$(block)" = "$before" ] && [ "$(stat -c %i "$env")" = "$inode" ] ||
    fail "the environment moved from block $before to $(block)"
[ "$(stat -c %s "$env")" = 1024 ] || fail "the environment is $(stat -c %s "$env") bytes"
listed=$("$editenv" "$env" list | sort | tr '\n' ' ')
[ "$listed" = "A_OK=1 A_TRY=0 B_OK=1 B_TRY=0 ORDER=B A " ] || fail "the environment holds: $listed"
printf 'not an environment\n' > "$work/other"
env=$work/other
"$editenv" "$env" set X=1 2> /dev/null && fail "a file that is not an environment was written"
[ "$(cat "$env")" = "not an environment" ] || fail "a file that is not an environment was changed"
echo "GRUB's environment changed in place, in block $before"

#!/bin/sh
# Stands in for the image's order-board-update in the service's tests: it answers as the real
# one does and writes each call to $FAKE_UPDATE_ENGINE_DIR/calls. What it does with a file is
# told by the file's first line:
#   version X.Y.Z         checks and installs; status then says installed X.Y.Z
#   refuse: REASON        check and install refuse it with REASON (exit 2)
#   fail: REASON          check passes, install fails with REASON (exit 1)
# While $FAKE_UPDATE_ENGINE_DIR/hold exists, install waits after each progress line.
# $FAKE_UPDATE_ENGINE_DIR/status, when there, is what status prints.
set -eu
dir=${FAKE_UPDATE_ENGINE_DIR:?}
command=${1:-}
[ $# -gt 0 ] && shift

case $command in
  status)
    echo status >>"$dir/calls"
    if [ -f "$dir/status" ]; then
      cat "$dir/status"
    else
      echo '{"version":"1.0.0","slot":"A","update":{"state":"none","version":"","reason":""}}'
    fi
    ;;
  check | install)
    file=$1
    shift
    echo "$command $(wc -c <"$file") $*" >>"$dir/calls"
    first=$(head -n 1 "$file")
    case $first in
      refuse:*) echo "${first#refuse: }" >&2; exit 2 ;;
    esac
    [ "$command" = check ] && exit 0
    for fraction in 0.25 0.5 0.75; do
      echo "progress $fraction"
      while [ -f "$dir/hold" ]; do sleep 0.05; done
    done
    case $first in
      fail:*) echo "${first#fail: }" >&2; exit 1 ;;
    esac
    printf '{"version":"1.0.0","slot":"A","update":{"state":"installed","version":"%s","reason":""}}\n' \
      "${first#version }" >"$dir/status"
    echo "progress 1"
    ;;
  restart)
    echo restart >>"$dir/calls"
    ;;
  *)
    echo "no such command: $command" >&2
    exit 64
    ;;
esac

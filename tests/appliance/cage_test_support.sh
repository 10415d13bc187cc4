# shellcheck shell=bash disable=SC2034  # as_user, cage_env and the like are for the caller
# Sourced by the appliance's tests and benchmark, with board (the built order-board) set and
# the programs to check for as arguments: the board and the appliance's session under cage
# with no hardware, as an unprivileged user, since cage refuses root (CI runs as root).
# Makes work, a fresh folder, and ends what the caller adds to pids and what the user still
# runs from work when the caller exits.
: "${board:?the built order-board}"

fail() { echo "FAIL: $*" >&2; exit 1; }

# cage's user: nobody when we are root, else ourselves. A command prefix rather than a
# function, so that "${as_user[@]}" CMD & leaves $! the pid of CMD itself.
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    cage_user=nobody
else
    as_user=()
    cage_user=$(id -un)
fi

# What still runs as that user from this run: the processes with $work in their environment.
leftovers() {
    local pid
    for pid in $(pgrep -u "$cage_user"); do
        if [ "$pid" != $$ ] && grep -qzF "$work" "/proc/$pid/environ" 2>/dev/null; then echo "$pid"; fi
    done
}

# The environment the session gets from its unit, with cage's backend ($1) and more settings.
session_environment() {
    cage_env=(env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work" XDG_RUNTIME_DIR="$work/runtime"
              WLR_BACKENDS="$1" WLR_RENDERER=pixman ASAN_OPTIONS=detect_leaks=0 "${@:2}")
}

# Times in the clock of WAYLAND_DEBUG's log: microseconds of the real-time clock, modulo 2^32.
stamp() { echo $(( ${EPOCHREALTIME/./} % 4294967296 )); }
since() { echo $(( ($2 - $1 + 4294967296) % 4294967296 / 1000 )); }  # ms from stamp $1 to $2
# The stamp of the first frame the board handed cage after line N of its protocol log LOG.
# A log line starts with the stamp in milliseconds, three decimals, padded: "[ 232691.006]".
first_frame_after() {
    [ -f "$1" ] || return 0
    awk -v from="$2" 'NR > from && /\.attach\(wl_buffer/ {attached = 1}
        attached && /wl_surface@[0-9]+\.commit\(\)/ {
            match($0, /[0-9]+\.[0-9][0-9][0-9]\]/); stamp = substr($0, RSTART, RLENGTH - 1)
            sub(/\./, "", stamp); print stamp; exit }' "$1"
}
# The sizes (WxH) of the buffers in the board's protocol log LOG, one of each.
buffer_sizes() {
    sed -n 's/.*wl_shm_pool@[0-9]*\.create_buffer(new id wl_buffer@[0-9]*, [0-9]*, \([0-9]*\), \([0-9]*\),.*/\1x\2/p' \
        "$1" | sort -u
}

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}" $(leftovers); do kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

for tool in cage setpriv "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing; scripts/install-deps.sh tests installs it"
done
# The user reads what it runs from $work, wherever the build tree is and whoever may enter it:
# bin/ (the board, and what stands in for programs), libexec/ (the session as installed),
# runtime/ (its XDG_RUNTIME_DIR).
chmod 755 "$work"
mkdir -p "$work/bin" "$work/libexec" "$work/runtime"
cp "$board" "$work/bin/order-board"
cp "$(dirname "${BASH_SOURCE[0]}")/../../packaging/appliance/"{session,board-in-cage,watch-cage} "$work/libexec/"
chown "$cage_user" "$work/runtime"
chmod 700 "$work/runtime"

# shellcheck shell=bash disable=SC2154  # packages, work and build come from the caller
# Sourced by the install tests beside it. They install and purge our packages on this very
# machine, so each step checks first that it leaves the machine as it found it.
# The caller sets `packages` (ours, in install order) and, before build_debs, `work` (a
# scratch folder) and `build`.

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { printf '\n== %s (%ds)\n' "$*" "$SECONDS"; }

require_not_installed() {
    local p
    for p in "${packages[@]}"; do
        if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed'; then
            fail "$p is installed (or its configuration is left); purge it first"
        fi
    done
}

installed=0
extra_packages=()
# On any exit: whatever was installed is purged again, and the scratch folder goes.
purge_on_exit() {
    trap 'status=$?
        if [ "$installed" -eq 1 ]; then
            echo "cleaning up: purging ${packages[*]} ${extra_packages[*]}" >&2
            DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 \
                "${packages[@]}" "${extra_packages[@]}" >&2 || true
        fi
        rm -rf "$work"
        exit "$status"' EXIT
}

# Builds the .debs with cpack and sets `version` and `debs` (one per package, in order).
build_debs() {
    [ -f "$build/CMakeCache.txt" ] \
        || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DORDER_BOARD_BENCHMARKS=OFF >/dev/null
    cmake --build "$build" -j2 --target order-board queue-service >/dev/null
    [ -f "$build/CPackConfig.cmake" ] \
        || fail "no CPack configuration: the top-level CMakeLists.txt must add_subdirectory(packaging)"
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
    rm -f "$build"/*.deb
    (cd "$build" && cpack -G DEB >/dev/null)
    debs=()
    local p deb
    for p in "${packages[@]}"; do
        deb=$(find "$build" -maxdepth 1 -name "${p}_${version}_*.deb" | head -1)
        [ -n "$deb" ] || fail "cpack made no ${p}_${version}_*.deb"
        debs+=("$(realpath "$deb")")
        printf '%s: %s bytes, Installed-Size %s KiB\n' "$(basename "$deb")" "$(stat -c %s "$deb")" \
            "$(dpkg-deb -f "$deb" Installed-Size)"
    done

    # Paths the packages will own; none may be there before, and none may be left after.
    # Folders such as /usr/share/applications are shared; ours carry our names.
    for deb in "${debs[@]}"; do
        dpkg-deb -c "$deb" | awk '{ path = substr($6, 2); sub("/$", "", path)
            if (substr($1, 1, 1) != "d" || path ~ /order-board|queue-service/) print path }'
    done | sort -u > "$work/own_paths"
    local path
    while read -r path; do
        [ ! -e "$path" ] || fail "$path is there before installing; remove what put it there"
    done < "$work/own_paths"
}

# Fails on lintian's errors, and on its warnings about the packages named.
run_lintian() {
    lintian --info "${debs[@]}" 2>&1 | tee "$work/lintian" || true
    local refused=(-e '^E: ') p
    for p in "$@"; do refused+=(-e "^W: $p"); done
    if grep -q "${refused[@]}" "$work/lintian"; then fail "lintian reports errors, or warnings about $*"; fi
    grep -q '^[EW]: ' "$work/lintian" || echo "lintian: no errors, no warnings"
}

install_debs() {
    # Whatever apt pulls in besides ours is purged again at the end.
    local ours=() p
    for p in "${packages[@]}"; do ours+=(-e "$p"); done
    mapfile -t extra_packages < <(apt-get install -s "${debs[@]}" 2>/dev/null \
        | awk '/^Inst /{print $2}' | grep -vxF "${ours[@]}" || true)
    [ ${#extra_packages[@]} -eq 0 ] || echo "apt also installs: ${extra_packages[*]}"
    installed=1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 "${debs[@]}" \
        > "$work/apt.log" 2>&1 || fail "apt-get install: $(cat "$work/apt.log")"
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}\n' "$p" | grep -qx 'install ok installed' || fail "$p is not installed"
    done
}

purge_debs() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 \
        "${packages[@]}" "${extra_packages[@]}" > "$work/apt.log" 2>&1 \
        || fail "apt-get purge: $(cat "$work/apt.log")"
    installed=0
    local p path
    for p in "${packages[@]}"; do
        if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv 'not-installed'; then
            fail "$p is still known to dpkg after purge"
        fi
    done
    while read -r path; do
        [ ! -e "$path" ] || fail "$path is left after purge"
    done < "$work/own_paths"
}

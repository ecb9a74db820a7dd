# Sourced by ./demo and ./test: installs the Debian packages the suite needs
# and configures and builds one tree.
#   suite_install PACKAGE...     install what is missing (apt-get as root)
#   suite_build DIR [CMAKE ARGS] configure once, then build incrementally

suite_install() {
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "These packages are missing; install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get install -y -q "${missing[@]}" >/dev/null 2>&1; then
        apt-get update -q >/dev/null
        apt-get install -y -q "${missing[@]}" >/dev/null
    fi
}

# The test switch for a tree not configured yet: on when the test libraries
# are there. A tree already configured keeps its own, so that ./demo never
# turns off the tests ./test built.
suite_tests_default() {
    local dir=${1:-build}
    [ -f "$dir/CMakeCache.txt" ] && return 0
    if dpkg-query -W -f='${Status}' libgtest-dev libvterm-dev 2>/dev/null |
        grep -c 'install ok installed' | grep -q '^2$'; then
        echo -DSUITE_TESTS=ON
    else
        echo -DSUITE_TESTS=OFF
    fi
}

suite_jobs() {
    nproc 2>/dev/null || echo 2
}

suite_build() {
    local dir=$1; shift
    local generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null || return 1
    else
        cmake -S . -B "$dir" "$@" >/dev/null || return 1
    fi
    local status=0
    cmake --build "$dir" -j "$(suite_jobs)" > "$dir/build.log" 2>&1 || status=$?
    # the progress lines say nothing a reader needs; warnings and errors stay
    grep -v -E '^\[[0-9/ %]+\] |^ninja: no work to do' "$dir/build.log" || true
    return $status
}

# What building and running the programs needs.
SUITE_BUILD_PACKAGES=(g++ cmake ninja-build libncurses-dev ncurses-bin ncurses-base ncurses-term)
# What the tests need on top.
SUITE_TEST_PACKAGES=(libgtest-dev libvterm-dev faketime groff-base man-db)

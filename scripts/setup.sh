# Sourced by ./demo and ./test: installs the Debian packages the suite needs
# and configures and builds one tree.
#   suite_install PACKAGE...     install what is missing (apt-get as root)
#   suite_build DIR [CMAKE ARGS] configure once, then build incrementally
#   suite_tests_reset, suite_run_tests DIR [PATTERN], suite_tests_summary
#                                run the tests of built trees and count them
#
# SUITE_NO_INSTALL=1 makes suite_install print the apt-get line for what is
# missing and stop, installing nothing; SUITE_LOCK_WAIT is how many seconds
# it waits for another package manager to let go of the dpkg lock (300).

# The state of a package: "installed", "half" (unpacked or half-configured,
# as an interrupted upgrade leaves it: dpkg --configure -a mends it) or
# "missing".
suite_package_state() {
    local status
    status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || status=
    case "$status" in
    *' installed') echo installed ;;
    *' unpacked' | *' half-configured' | *' half-installed' | *' triggers-awaited' | *' triggers-pending')
        echo half ;;
    *) echo missing ;;
    esac
}

# Waits until no other process holds the dpkg or apt locks, saying so once,
# for SUITE_LOCK_WAIT seconds at most; fails after that.
suite_wait_for_lock() {
    local limit=${SUITE_LOCK_WAIT:-300} waited=0 said=
    local locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
    command -v fuser >/dev/null 2>&1 || return 0
    while fuser "${locks[@]}" >/dev/null 2>&1; do
        if [ -z "$said" ]; then
            echo "Another package manager is running (an automatic upgrade?); waiting up to ${limit}s for it to finish" >&2
            said=yes
        fi
        if [ "$waited" -ge "$limit" ]; then
            echo "The package lock is still held after ${limit}s; try again later, or set SUITE_LOCK_WAIT" >&2
            return 1
        fi
        sleep 2
        waited=$((waited + 2))
    done
    [ -n "$said" ] && echo "The package lock is free; going on" >&2
    return 0
}

# apt-get with the lock waited for, and apt's own wait for it as well, so
# that a manager starting in between does not fail the run at once.
suite_apt_get() {
    suite_wait_for_lock || return 1
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="${SUITE_LOCK_WAIT:-300}" "$@"
}

suite_install() {
    local missing=() half=() p
    for p in "$@"; do
        case "$(suite_package_state "$p")" in
        installed) ;;
        half) half+=("$p") ;;
        *) missing+=("$p") ;;
        esac
    done
    [ ${#missing[@]} -eq 0 ] && [ ${#half[@]} -eq 0 ] && return 0
    local sudo=
    [ "$(id -u)" -ne 0 ] && sudo="sudo "
    if [ -n "${SUITE_NO_INSTALL:-}" ] || [ -n "$sudo" ]; then
        if [ ${#half[@]} -gt 0 ]; then
            echo "These packages are installed but not configured: ${half[*]}; finish them with:" >&2
            echo "  ${sudo}dpkg --configure -a" >&2
        fi
        if [ ${#missing[@]} -gt 0 ]; then
            echo "These packages are missing; install them with:" >&2
            echo "  ${sudo}apt-get install -y ${missing[*]}" >&2
        fi
        exit 1
    fi
    if [ ${#half[@]} -gt 0 ]; then
        echo "Configuring ${half[*]}, left half-installed" >&2
        suite_wait_for_lock || exit 1
        if ! dpkg --configure -a >/dev/null; then
            echo "dpkg --configure -a failed; run it by hand to see why" >&2
            exit 1
        fi
    fi
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing ${missing[*]} (waiting for the package lock, when another manager holds it, up to ${SUITE_LOCK_WAIT:-300}s)" >&2
    if ! suite_apt_get install -y -q "${missing[@]}" >/dev/null 2>&1; then
        suite_apt_get update -q >/dev/null || exit 1
        suite_apt_get install -y -q "${missing[@]}" >/dev/null || exit 1
    fi
}

# Packages that only add checks: installed where that can be done, and
# otherwise named and gone without.
suite_install_optional() {
    local missing=() p
    for p in "$@"; do
        [ "$(suite_package_state "$p")" = installed ] || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ -z "${SUITE_NO_INSTALL:-}" ] && [ "$(id -u)" -eq 0 ] &&
        suite_apt_get install -y -q "${missing[@]}" >/dev/null 2>&1; then
        return 0
    fi
    echo "Going on without ${missing[*]} (the checks that need them are skipped); apt-get install -y ${missing[*]} adds them" >&2
}

# The test switch for a tree not configured yet: on when the test libraries
# are there. A tree already configured keeps its own, so that ./demo never
# turns off the tests ./test built.
suite_tests_default() {
    local dir=${1:-build}
    [ -f "$dir/CMakeCache.txt" ] && return 0
    if [ "$(suite_package_state libgtest-dev)" = installed ]; then
        echo -DBUILD_TESTING=ON
    else
        echo -DBUILD_TESTING=OFF
    fi
}

suite_jobs() {
    echo "${SUITE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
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

# ---- running the tests of built trees and counting them ----

# The skipped tests of a ctest JUnit file, one a line: "NAME<TAB>REASON",
# the reason being the test's own skip message where it gave one.
suite_skips_of() {
    awk '
        function unxml(s) {
            gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
            gsub(/&apos;/, "'\''", s); gsub(/&amp;/, "\\&", s)
            return s
        }
        /<testcase / {
            name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
            sub(/  #.*/, "", name)
            skipped = 0; telling = 0; why = ""; said = ""
        }
        /<skipped/ {
            skipped = 1; said = $0
            if (!sub(/.*<skipped message="/, "", said)) said = ""
            sub(/".*/, "", said)
        }
        skipped && /: Skipped$/ { telling = 1; next }
        telling && /^\[  SKIPPED \]/ { telling = 0 }
        telling && NF { why = why (why == "" ? "" : " ") $0 }
        /<\/testcase>/ && skipped {
            if (why == "")
                why = (said == "" || said == "SKIP_REGULAR_EXPRESSION_MATCHED") ? "no reason given" : said
            print unxml(name) "\t" unxml(why)
            skipped = 0
        }
    ' "$1"
}

# The counts suite_run_tests adds to and the skips it lists, "NAME (DIR): REASON".
suite_tests_reset() {
    suite_passed=0
    suite_skipped=0
    suite_failed=0
    suite_skips=
}

# Runs the tests of the built tree DIR (those matching PATTERN, when one is
# given) with ctest, shows the output of the failing ones, and adds to the
# counts. Its log and JUnit file stay in DIR (ctest.log, ctest.xml).
suite_run_tests() {
    local dir=$1 pattern=${2:-}
    echo "== tests in $dir"
    local xml=$dir/ctest.xml
    case "$dir" in /*) ;; *) xml=$PWD/$xml ;; esac
    local args=(--test-dir "$dir" --output-on-failure -j "$(suite_jobs)" --output-junit "$xml")
    [ -n "$pattern" ] && args+=(-R "$pattern")
    local log=$dir/ctest.log
    rm -f "$xml"
    ctest "${args[@]}" > "$log" 2>&1 || true
    # the passing and skipped tests' lines say nothing a reader needs (the
    # skipped ones are listed at the end, with their reasons)
    grep -v -E '^ *Start +[0-9]+:|^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*( Passed|\*\*\*Skipped) +[0-9.]+ sec$|^The following tests did not run:$|^	 *[0-9]+ - .* \(Skipped\)$' "$log" || true
    local summary f n s=0 these=
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
    if [ -n "$summary" ]; then
        f=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
        n=$(echo "$summary" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
        [ -f "$xml" ] && these=$(suite_skips_of "$xml" | awk -F '\t' -v dir="$dir" '{ print $1 " (" dir "): " $2 }')
        if [ -n "$these" ]; then
            s=$(printf '%s\n' "$these" | wc -l)
            suite_skips+=$these$'\n'
        fi
        suite_passed=$((suite_passed + n - f - s))
        suite_skipped=$((suite_skipped + s))
        suite_failed=$((suite_failed + f))
    elif ! grep -q 'No tests were found' "$log"; then
        # ctest itself failed: count it as a failure
        suite_failed=$((suite_failed + 1))
    fi
}

# Lists the skipped tests with their reasons and ends with the counts,
# "N passed, N skipped, N failed"; fails when a test failed or none ran.
# Under CI=true, where the set-up installs every tool, a test skipped for a
# missing tool ("missing tool: NAME", as the tests word it) is a fault of
# the set-up, not a check to go without: it counts as failed.
suite_tests_summary() {
    local pattern=${1:-} skips=$suite_skips lacking= n
    if [ "${CI:-}" = true ] && [ -n "$skips" ]; then
        lacking=$(printf '%s' "$skips" | grep -F ': missing tool: ' || true)
        skips=$(printf '%s' "$skips" | grep -v -F ': missing tool: ' || true)
    fi
    if [ -n "$lacking" ]; then
        echo "== failed under CI: skipped for want of a tool the set-up installs"
        printf '%s\n' "$lacking" | sed 's/^/  /'
        n=$(printf '%s\n' "$lacking" | wc -l)
        suite_skipped=$((suite_skipped - n))
        suite_failed=$((suite_failed + n))
    fi
    if [ -n "$skips" ]; then
        echo "== skipped"
        printf '%s\n' "$skips" | grep -v '^$' | sed 's/^/  /'
    fi
    if [ $((suite_passed + suite_skipped + suite_failed)) -eq 0 ]; then
        echo "test: no test matches '$pattern'" >&2
    fi
    echo "$suite_passed passed, $suite_skipped skipped, $suite_failed failed"
    [ "$suite_failed" -eq 0 ] && [ $((suite_passed + suite_skipped)) -gt 0 ]
}

# What building and running the programs needs (the tour reads the programs
# through a terminal emulator library, and fixes the clocks' time).
SUITE_BUILD_PACKAGES=(g++ cmake ninja-build libncurses-dev ncurses-bin ncurses-base ncurses-term libvterm-dev faketime)
# What the tests need on top: the harness's test library, the manual-page
# tools, dpkg-shlibdeps for the package's dependencies, tmux for the tests in
# a real multiplexer and strace for the injected read errors.
SUITE_TEST_PACKAGES=(libgtest-dev groff-base man-db dpkg-dev tmux strace)
# What adds checks where it can be had: lintian on the package, fuser to see
# who holds the package lock, the terminals the tour reads its screen back
# from, and chromium to show the tour's report page as a browser does
# (headless, from file://, the network off).
SUITE_OPTIONAL_TEST_PACKAGES=(lintian psmisc screen xterm xvfb chromium)

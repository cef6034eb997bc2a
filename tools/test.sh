#!/bin/sh
# Sets everything up, builds every target and runs all the tests: host, 32-bit Linux, the shipped 32-bit Windows file and the 64-bit Windows build under Wine, the release package, the self-test kit and the CI workflow's files and scripts.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
started=$(date +%s)
tools/setup.sh

# The short Windows programs that CTest starts through the emulator share the
# set-up's headless prefix; one wineserver for the whole run keeps each start
# to a fraction of a second. The suites that start the sender make prefixes
# and servers of their own (tools/wine/suite.sh) and run side by side.
export TLV_WINEPREFIX="$here/build/wineprefix"
# Whatever an earlier run left running in this checkout's prefixes ends first.
tools/wine/stop.sh || true
tools/wine/run.sh --server -p 2>/dev/null || true    # one may run already
fuzz_pid="" kit_pid="" i686_pid="" jobs_pid=""
# On every path, passing or failing: the lanes beside the tests end, then the
# server of every prefix the run used, and with it any Wine program a failed
# or killed lane left (a box no one closed, Wine's services); the run fails
# if any is still there.
finish() {
    status=$?
    kill $fuzz_pid $kit_pid $i686_pid $jobs_pid 2>/dev/null || true
    if ! tools/wine/stop.sh; then
        echo "test: Wine programs were left running (above)" >&2
        [ "$status" -ne 0 ] || status=1
    fi
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Wine's background services start with the first program and keep its
# output open; starting them here keeps them away from ctest's pipes.
tools/wine/run.sh cmd /c exit >/dev/null 2>&1 </dev/null

# The Windows builds first: the self-test kit's check needs both, and runs
# beside everything after them. The 64-bit Windows tests also run the shipped
# 32-bit file.
build() {
    echo "== build $1"
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
}
build windows-i686
build windows-x86_64

# Beside the other builds and the Windows tests, which spend most of their
# time waiting for Wine rather than computing: the self-test kit as a Windows
# user runs it, unpacked into a folder of blanks and three scripts, in a Wine
# prefix of its own, and made again from a copy of the sources; and a short
# bounded fuzzing run of the translation code (tools/fuzz.sh long runs longer).
mkdir -p build
tools/release/check_selftest_kit.sh build/windows-i686 build/windows-x86_64 >build/selftest-kit-check.log 2>&1 &
kit_pid=$!
# The CI workflow's Windows job scripts, under Wine as far as it goes. The
# kit's check is the longest lane of the run (its whole run of the kit is
# one receiver after the other), and every core is busy while it lasts: the
# lanes that end well before it run at a lower priority and give it way.
nice -n 10 tools/ci/check_windows_jobs.py build/windows-i686 build/windows-x86_64 >build/ci-jobs-check.log 2>&1 &
jobs_pid=$!
build host
build linux-i686
tools/fuzz.sh smoke >build/fuzz-smoke.log 2>&1 &
fuzz_pid=$!

# Each suite is told apart from the others by its own Wine prefix and scratch
# folder, so as many of a build as there are cores run at once, and the two
# Windows builds' tests side by side; each prints its report when it has
# ended. More at once is slower: with four of each build beside the kit, the
# run again in a checkout took 5 minutes instead of 2 min 40 s here.
test_preset() {   # preset [niceness]
    status=0
    nice -n "${2:-0}" ctest --preset "$1" --timeout 600 -j "$(nproc)" || status=$?
    # Which sender each end-to-end run ran, from which receiver and under which
    # Windows version where one was asked for, in the run's own words.
    log="build/$1/Testing/Temporary/LastTest.log"
    [ ! -f "$log" ] || awk '/^[0-9]+\/[0-9]+ Test: / { test = $3 } /^\[ (sender|receiver|windows)/ { print "   " test " " $0 }' "$log"
    return $status
}
for preset in host linux-i686; do
    echo "== test $preset"
    test_preset "$preset"
done
test_preset windows-i686 >build/test-windows-i686.log 2>&1 &
i686_pid=$!
test_status=0
test_preset windows-x86_64 5 >build/test-windows-x86_64.log 2>&1 || test_status=$?
wait "$i686_pid" || test_status=1
for preset in windows-i686 windows-x86_64; do
    echo "== test $preset"
    cat "build/test-$preset.log"
done
[ "$test_status" -eq 0 ] || { echo "test: a Windows build's tests failed" >&2; exit 1; }

# The package users receive: made from the very file the tests above ran,
# verified, and made again from a copy of the sources elsewhere, byte for byte.
echo "== release"
tools/release/check_release.sh build/windows-i686

# A check that ran beside the others: its log, and the run ends here if it failed.
await_check() {   # heading, pid, log, what failed
    echo "== $1"
    status=0
    wait "$2" || status=$?
    cat "$3"
    [ "$status" -eq 0 ] || { echo "test: $4 failed (exit status $status)" >&2; exit 1; }
}
await_check "self-test kit" "$kit_pid" build/selftest-kit-check.log "the self-test kit's check"
kit_pid=""
await_check "the CI workflow's Windows job scripts under Wine" "$jobs_pid" build/ci-jobs-check.log \
    "the check of the CI workflow's Windows job scripts"
jobs_pid=""
await_check "fuzz" "$fuzz_pid" build/fuzz-smoke.log "the fuzzing run"
fuzz_pid=""
echo "== all tests passed in $(($(date +%s) - started)) s"

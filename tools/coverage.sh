#!/bin/sh
# Line, branch and condition (MC/DC) coverage of translation/, sender/ and the player's publisher (protocol/tlv_publish.c) by the project's tests, measured with GCC 14's gcov and reported by gcovr and tools/coverage/conditions.py: a table per file, and an HTML report in build/coverage/.
#
# Usage: sh tools/coverage.sh          (after the test command, or tools/setup.sh; as root the
#                                      first time, which makes the GCC 14 tree)
#
# Every coverage build is made with Debian 13's GCC 14 and its MinGW-w64 GCC
# 14 (tools/coverage/gcc14.sh, a tree of its own made on first use), which
# count conditions as well (-fcondition-coverage); the host's GCC 12 cannot.
# The host build's tests run in that tree too (they are linked against its
# C and C++ runtimes); the Windows programs run under the project's Wine.
#
# translation/: a host build with gcov's counters, run through the unit and
# protocol tests, which read the case files; the same build's stand-in of the
# sender's pass (tests/flow/) also counts sender_flow.cpp, with the failures
# of the C runtime's calls that it makes on request.
# sender/: the 32-bit Windows build with the counters in the sender's own
# sources (TLV_COVERAGE; a stand-in for the shipped file, its tests named
# "i686_coverage_build"), run through its suites under the project's Wine.
# Each sender writes its counts when it ends through exit(), into the build
# folder, which the Windows programs see as drive Z:. The shipped build is
# not touched: its SHA-256 is compared before and after.
# protocol/tlv_publish.c: the same build compiles the player's publisher with
# counters into the test programs that run it (the end-to-end and code-page
# programs), which write its counts when they end. The shipped file holds no
# publisher.
# The branches no test can take are listed, with the reason, in
# docs/testing.md.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
fail() { echo "coverage: $*" >&2; exit 1; }
[ -f build/wineprefix-template/.tlv-ready ] || fail "run sh tools/setup.sh (or the test command) first"
gcc14=tools/coverage/gcc14.sh
"$gcc14" --make >/dev/null || fail "no GCC 14 tree (run this as root once to make it)"
started=$(date +%s)
out=build/coverage
mkdir -p "$out"
log="$out/build.log"
: >"$log"

shipped=build/windows-i686/tlv_send.exe
shipped_before=$(sha256sum "$shipped" 2>/dev/null | cut -d' ' -f1 || true)

# translation/ on the host.
host=build/coverage-host
echo "coverage: host build of the translation code and the sender's pass, with their tests ($host)"
"$gcc14" cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="--coverage -fcondition-coverage" \
    -DCMAKE_CXX_FLAGS="--coverage -fcondition-coverage" -DCMAKE_EXE_LINKER_FLAGS=--coverage >>"$log" 2>&1 ||
    fail "configuring $host failed (see $log)"
"$gcc14" cmake --build "$host" >>"$log" 2>&1 || fail "building $host failed (see $log)"
find "$host" -name '*.gcda' -delete
"$gcc14" ctest --test-dir "$host" -R '^(unit|protocol|sender_flow_host_stand_in)$' --output-on-failure >>"$log" 2>&1 ||
    fail "the host tests failed under coverage (see $log)"

# sender/ under Wine: every suite of the build, as the test command runs them.
windows=build/coverage-windows-i686
echo "coverage: 32-bit Windows build of the sender with counters, with its suites under Wine ($windows)"
"$gcc14" cmake --preset windows-i686 -B "$windows" -DCMAKE_BUILD_TYPE=Debug -DTLV_COVERAGE=ON -DTLV_CONDITION_COVERAGE=ON \
    >>"$log" 2>&1 || fail "configuring $windows failed (see $log)"
"$gcc14" cmake --build "$windows" >>"$log" 2>&1 || fail "building $windows failed (see $log)"
find "$windows" -name '*.gcda' -delete
export TLV_WINEPREFIX="$here/$windows/wineprefix"
tools/wine/prefix.sh "$TLV_WINEPREFIX" null build/wineprefix-template
tools/wine/run.sh --server -p 2>/dev/null || true
trap 'tools/wine/run.sh --server -k 2>/dev/null || true' EXIT
tools/wine/run.sh cmd /c exit >/dev/null 2>&1 </dev/null
# The counts go to the object files' Unix paths; from any drive Windows is on, Z: reaches them.
# One case is left out: it checks that the toolchain's x87 products keep 64
# bits once the sender's floating-point setting is made, and with Debian 13's
# MinGW-w64 runtime, linked statically into a C++ program, they keep 53
# (measured: 0.35 times 10 gives 3.5 there, 3.4999999999999997780 with the
# shipped file's toolchain). It is a fact of that toolchain, not of the
# counted code; the shipped build's suites run it.
GCOV_PREFIX=Z: GTEST_FILTER=-ScaledProduct.AWiderProductWouldSendThree ctest --test-dir "$windows" -j "$(nproc)" --timeout 600 --output-on-failure >>"$log" 2>&1 ||
    fail "the suites failed under coverage (see $log)"

shipped_after=$(sha256sum "$shipped" 2>/dev/null | cut -d' ' -f1 || true)
[ "$shipped_before" = "$shipped_after" ] || fail "the shipped $shipped changed during the run"

# Each build's counts read by the gcov of the compiler that made them (the
# MinGW-w64 GCC is a 14.0 and writes another format version than the host's
# 14.2), then joined: the outcomes of a line are summed over both builds.
# A Wine prefix's drive letters lead to the whole file system: not searched.
"$gcc14" gcovr --root . --filter 'translation/' --filter 'sender/' --filter 'protocol/tlv_publish[.]c' \
    "$host" --json "$out/host.json" >>"$log" 2>&1 || fail "gcovr could not read the host's counts (see $log)"
"$gcc14" gcovr --root . --filter 'translation/' --filter 'sender/' --filter 'protocol/tlv_publish[.]c' \
    --exclude-directories '.*/dosdevices' --gcov-executable i686-w64-mingw32-gcov-posix \
    "$windows" --json "$out/windows.json" >>"$log" 2>&1 || fail "gcovr could not read the Windows counts (see $log)"
report() {   # gcovr options
    "$gcc14" gcovr --root . --add-tracefile "$out/host.json" --add-tracefile "$out/windows.json" "$@"
}
echo
echo "Lines:"
report --txt
echo
echo "Branch outcomes taken:"
report --txt-metric branch
echo
"$gcc14" python3 tools/coverage/conditions.py . "$host" --gcov i686-w64-mingw32-gcov-posix "$windows" \
    --filter translation/ --filter sender/ --filter protocol/tlv_publish.c >"$out/conditions.txt" ||
    fail "reading the condition counts failed"
cat "$out/conditions.txt"
report --html-details "$out/index.html" --html-title "tlv_send: coverage of translation/, sender/ and the publisher"
echo "coverage: HTML report in $out/index.html, conditions in $out/conditions.txt; shipped $shipped unchanged (sha256 ${shipped_after:-none}); $(($(date +%s) - started)) s"

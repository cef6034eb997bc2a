#!/bin/sh
# Sets everything up, builds every target and runs all the tests: host, 32-bit Linux, the shipped 32-bit Windows file and the 64-bit Windows build under Wine, the release package.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
tools/setup.sh

export TLV_WINEPREFIX="$here/build/wineprefix"
# One wineserver for the whole run: each Windows program then starts in a fraction of a second.
tools/wine-run.sh --server -p 2>/dev/null || true    # one may run already
trap 'tools/wine-run.sh --server -k 2>/dev/null || true' EXIT
# Wine's own background services start with the first program and keep its
# output open; starting them here keeps them away from ctest's pipes.
tools/wine-run.sh cmd /c exit >/dev/null 2>&1 </dev/null

# The shipped 32-bit build comes before the 64-bit one, whose tests also run its file.
for preset in host linux-i686 windows-i686 windows-x86_64; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" --timeout 600
    # Which sender each end-to-end run ran, and from which receiver, in the run's own words.
    log="build/$preset/Testing/Temporary/LastTest.log"
    [ ! -f "$log" ] || awk '/^[0-9]+\/[0-9]+ Test: / { test = $3 } /^\[ (sender|receiver)/ { print "   " test " " $0 }' "$log"
done

# The package users receive: made from the very file the tests above ran,
# verified, and made again from a copy of the sources elsewhere, byte for byte.
echo "== release"
tools/release/check_release.sh build/windows-i686

# A short bounded fuzzing run of the translation code; tools/fuzz.sh long runs longer.
echo "== fuzz"
tools/fuzz.sh smoke

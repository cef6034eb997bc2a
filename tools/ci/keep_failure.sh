#!/bin/sh
# The CI workflow's build job, after a failure: gathers what the failure left into build/ci/failure for the artifact build-failure: the test command's logs, ctest's test logs, the Wine tree's log and the work folders the checks kept (without their Wine prefixes).
# Usage: tools/ci/keep_failure.sh CHECKOUT TMP   (the job gives . and /tmp: the checks keep their folders as TMP/tlv-*-check.*)
set -u
[ $# -eq 2 ] || { echo "usage: $0 CHECKOUT TMP" >&2; exit 2; }
checkout=$(cd "$1" && pwd)
tmp=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tools/wine/tree.conf"
out="$checkout/build/ci/failure"
rm -rf "$out"
mkdir -p "$out/logs" "$out/ctest" "$out/kept"
found() { echo "keep_failure: $*" | tee -a "$out/contents.txt"; }
: >"$out/contents.txt"

for log in "$checkout"/build/*.log; do
    [ -f "$log" ] || continue
    cp "$log" "$out/logs/" && found "logs/$(basename "$log")"
done
# ctest's own record of each test's command and output, per preset.
for log in "$checkout"/build/*/Testing/Temporary/*.log; do
    [ -f "$log" ] || continue
    preset=$(basename "$(dirname "$(dirname "$(dirname "$log")")")")
    mkdir -p "$out/ctest/$preset"
    cp "$log" "$out/ctest/$preset/" && found "ctest/$preset/$(basename "$log")"
done
if [ -f "$TLV_WINE_TREE.log" ]; then
    cp "$TLV_WINE_TREE.log" "$out/wine-tree.log" && found "wine-tree.log (the making of $TLV_WINE_TREE)"
else
    found "no wine-tree.log: $TLV_WINE_TREE.log is not there"
fi
# The folders a failed check kept: the kit, its results, the outputs; not
# the Wine prefixes in them (a gigabyte each, made again by any run).
for kept in "$tmp"/tlv-*-check.*; do
    [ -d "$kept" ] || continue
    name=$(basename "$kept")
    (cd "$kept" && find . -name system.reg -printf '%h\n') >"$out/prefixes.txt"
    (cd "$kept" && tar -cf - -X "$out/prefixes.txt" .) | (mkdir -p "$out/kept/$name" && cd "$out/kept/$name" && tar -xf -) &&
        found "kept/$name ($(cd "$out/kept/$name" && find . -type f | wc -l) files; Wine prefixes left out: $(tr '\n' ' ' <"$out/prefixes.txt"))"
    rm -f "$out/prefixes.txt"
done
exit 0

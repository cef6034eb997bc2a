#!/bin/sh
# Ends every Wine server of this checkout's prefixes, and with it every Wine program still running in them, and says what was left.
# Usage: tools/wine/stop.sh
#
# tools/wine/run.sh lists each prefix it runs a program in, once, in
# build/wine-prefixes. A run that ends early (a failed check that kills the
# lanes beside it, ctest's time limit, a box nobody closed) can leave a
# server, its services and its programs running for ever: a server started
# with -p and no time limit never ends by itself, and one with a limit waits
# for its last program. Killing the server ends its programs. Exits 1, naming
# each process, if any process of a listed prefix is still there 10 s later.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
list="$here/build/wine-prefixes"
[ -f "$list" ] || exit 0

running_in() {   # prefix: "pid command line" of each process whose WINEPREFIX is that prefix
    for environ in $(grep -lzxF "WINEPREFIX=$1" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        printf '%s %s\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-100)"
    done
}

while IFS= read -r prefix; do
    [ -n "$(running_in "$prefix")" ] || continue
    TLV_WINEPREFIX="$prefix" "$here/tools/wine/run.sh" --server -k 2>/dev/null || true
done <"$list"

left=""
waited=0
while :; do
    left=$(while IFS= read -r prefix; do running_in "$prefix" | sed "s|^|$prefix: |"; done <"$list")
    [ -n "$left" ] && [ "$waited" -lt 10 ] || break
    sleep 1
    waited=$((waited + 1))
done
if [ -n "$left" ]; then
    echo "wine-stop: still running after their servers were ended:" >&2
    printf '%s\n' "$left" >&2
    exit 1
fi
# Nothing runs in them now: the list keeps only the prefixes still there.
while IFS= read -r prefix; do
    [ ! -d "$prefix" ] || printf '%s\n' "$prefix"
done <"$list" >"$list.new"
mv "$list.new" "$list"

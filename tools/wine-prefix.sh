#!/bin/sh
# Makes a Wine prefix of the project's Wine with a given graphics driver, unless one made by the same Wine tree is already there.
# Usage: tools/wine-prefix.sh FOLDER null|x11
#
# The prefix is made as "FOLDER.partial" and renamed once complete; its stamp
# names the tree and the driver, so a prefix cut off half way, or made by
# another Wine (two Wine versions must never share a prefix), is made again.
# FOLDER must lie where the Wine tree sees it: under /tmp or in the checkout.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 2 ] || { echo "usage: $0 FOLDER null|x11" >&2; exit 2; }
prefix=$1 driver=$2
fail() { echo "wine-prefix: $*" >&2; exit 1; }
. "$here/tools/wine-tree.conf"
ready="$(cat "$TLV_WINE_TREE/.tlv-tree-ready"); graphics $driver"
[ "$(cat "$prefix/.tlv-ready" 2>/dev/null)" = "$ready" ] && exit 0

# Only a folder that holds a Wine prefix, or nothing, is ever deleted.
if [ -d "$prefix" ] && [ -n "$(ls -A "$prefix")" ] &&
   [ ! -e "$prefix/system.reg" ] && [ ! -e "$prefix/dosdevices" ] && [ ! -e "$prefix/.tlv-ready" ]; then
    fail "$prefix holds something other than a Wine prefix; remove it or choose another folder"
fi
echo "wine-prefix: making $prefix ($driver graphics driver)" >&2
rm -rf --one-file-system "$prefix.partial" "$prefix"
mkdir -p "$prefix.partial"
export TLV_WINEPREFIX="$prefix.partial"
run="$here/tools/wine-run.sh"
"$run" wineboot -i >/dev/null 2>&1 </dev/null || fail "wineboot could not make $prefix"
"$run" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$driver" /f >/dev/null 2>&1 </dev/null ||
    fail "the graphics driver of $prefix could not be set"
"$run" --server -w
echo "$ready" >"$prefix.partial/.tlv-ready"
mv "$prefix.partial" "$prefix"

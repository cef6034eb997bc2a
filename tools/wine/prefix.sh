#!/bin/sh
# Makes a Wine prefix of the project's Wine with a given graphics driver, unless one made by the same Wine tree is already there.
# Usage: tools/wine/prefix.sh FOLDER null|x11 [TEMPLATE]
#
# Without TEMPLATE, wineboot makes the prefix; with it, the prefix is a copy of
# TEMPLATE (a prefix this script made) with the driver set: a moment where the
# template has the same driver, a second where Wine must set another. Wine
# copies its Windows DLLs into every prefix; here each copy that
# is byte for byte a file of the tree is replaced by a link to that file, so a
# prefix holds a few megabytes instead of 1.3 GB. The links name the tree's
# files as seen inside tools/wine/run.sh, where the tree is read-only: a
# program that writes through a link fails and the tree stays as it is.
#
# The prefix is made as "FOLDER.partial" and renamed once complete; its stamp
# names the tree and the driver, so a prefix cut off half way, or made by
# another Wine (two Wine versions must never share a prefix), is made again.
# FOLDER must lie where the Wine tree sees it: under /tmp or in the checkout.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: $0 FOLDER null|x11 [TEMPLATE]" >&2; exit 2; }
prefix=$1 driver=$2 template=${3:-}
fail() { echo "wine-prefix: $*" >&2; exit 1; }
. "$here/tools/wine/tree.conf"
tree_stamp=$(cat "$TLV_WINE_TREE/.tlv-tree-ready")
ready="$tree_stamp; linked to the tree's DLLs and code pages; graphics $driver"
[ "$(cat "$prefix/.tlv-ready" 2>/dev/null)" = "$ready" ] && exit 0

# Only a folder that holds a Wine prefix, or nothing, is ever deleted.
for folder in "$prefix" "$prefix.partial"; do
    if [ -d "$folder" ] && [ -n "$(ls -A "$folder")" ] &&
       [ ! -e "$folder/system.reg" ] && [ ! -e "$folder/dosdevices" ] && [ ! -e "$folder/.tlv-ready" ]; then
        fail "$folder holds something other than a Wine prefix; remove it or choose another folder"
    fi
done
rm -rf --one-file-system "$prefix.partial" "$prefix"
export TLV_WINEPREFIX="$prefix.partial"
run="$here/tools/wine/run.sh"

if [ -n "$template" ]; then
    case "$(cat "$template/.tlv-ready" 2>/dev/null)" in
        "$tree_stamp; linked to the tree's DLLs and code pages; "*) ;;
        *) fail "$template is not a finished prefix of this Wine tree" ;;
    esac
    same_driver=$([ "$(cat "$template/.tlv-ready")" = "$ready" ] && echo yes || true)
    cp -a "$template" "$prefix.partial"
    rm -f "$prefix.partial/.tlv-ready"
else
    echo "wine-prefix: making $prefix ($driver graphics driver)" >&2
    mkdir -p "$prefix.partial"
    "$run" wineboot -i >/dev/null 2>&1 </dev/null || fail "wineboot could not make $prefix"
    "$run" --server -w
    # Each file of the prefix that is the same as the tree's file of that
    # name, a 64-bit or 32-bit DLL or a code page table, becomes a link to it.
    find "$prefix.partial/drive_c" -type f -print | while IFS= read -r file; do
        name=${file##*/}
        for folder in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/x86_64-linux-gnu/wine/i386-windows \
                      /usr/share/wine/nls; do
            if cmp -s "$file" "$TLV_WINE_TREE$folder/$name"; then
                ln -sfn "$folder/$name" "$file"
                break
            fi
        done
    done
fi
# A copy of a template with the same driver is ready as it is: no Wine starts.
if [ -z "${same_driver:-}" ]; then
    "$run" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$driver" /f >/dev/null 2>&1 </dev/null ||
        fail "the graphics driver of $prefix could not be set"
    "$run" --server -w
fi
echo "$ready" >"$prefix.partial/.tlv-ready"
mv "$prefix.partial" "$prefix"

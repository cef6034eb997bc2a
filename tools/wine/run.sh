#!/bin/sh
# Runs a Windows program, 32-bit or 64-bit, under the project's one Wine (tools/wine/tree.sh), in the project's headless prefix.
#
# Usage: tools/wine/run.sh PROGRAM [ARGUMENTS...]    the program's exit status is passed through
#        tools/wine/run.sh --server -p|-k|-w         the wineserver of the prefix: keep running, kill, wait
#
# The tree is entered through bubblewrap, in a mount namespace of the run's
# own: the host's /dev, /proc and /tmp (where the wineserver keeps its socket
# and Xvfb its display socket), the checkout and the folders in TLV_WINE_BINDS
# are seen inside at the same paths, so every program started this way, and
# only those, share one wineserver and see each other's windows.
set -euf    # no file name patterns: the folder names below are expanded unquoted
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tools/wine/tree.conf"
[ -f "$TLV_WINE_TREE/.tlv-tree-ready" ] || { echo "wine-run: no Wine tree at $TLV_WINE_TREE (run tools/setup.sh)" >&2; exit 1; }

export WINEPREFIX="${TLV_WINEPREFIX:-$here/build/wineprefix}"
# Every prefix a program of this checkout runs in is listed, once, in
# build/wine-prefixes, so that tools/wine/stop.sh can end each one's server
# and programs however the run that started them ended (a failed check, a
# killed script, a box nobody closed).
if [ -d "$here/build" ] && ! grep -qsxF "$WINEPREFIX" "$here/build/wine-prefixes"; then
    printf '%s\n' "$WINEPREFIX" >>"$here/build/wine-prefixes"
fi
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# A loader name that does not end in 64: a 32-bit program starts directly in WoW64 mode.
program=/usr/lib/wine/wine-wow
if [ "${1:-}" = --server ]; then
    shift
    program=/usr/lib/wine/wineserver64
fi

# The tree first: every later bind is seen on top of it, in the order given.
# bubblewrap makes the folders the binds need in the tree, before it is made read-only.
binds="--bind $TLV_WINE_TREE / --dev-bind /dev /dev --proc /proc --bind /tmp /tmp --bind $here $here"
chdir=""
for folder in ${TLV_WINE_BINDS:-}; do
    binds="$binds --bind $folder $folder"
done
# A Wine whose Z:\usr\share can be written, as under another Wine run as root
# (tools/release/check_selftest_kit.sh runs the kit under both): the caller's
# folder, writable, is seen as the tree's /usr/share, with the tree's own
# entries bound read-only inside it. Nothing reaches the tree: a new file
# there lands in the caller's folder, as do the empty places the binds need.
if [ -n "${TLV_WINE_WRITABLE_USR_SHARE:-}" ]; then
    binds="$binds --bind $TLV_WINE_WRITABLE_USR_SHARE /usr/share"
    for entry in $(ls -A "$TLV_WINE_TREE/usr/share"); do
        if [ -L "$TLV_WINE_TREE/usr/share/$entry" ]; then
            binds="$binds --symlink $(readlink "$TLV_WINE_TREE/usr/share/$entry") /usr/share/$entry"
        else
            binds="$binds --ro-bind $TLV_WINE_TREE/usr/share/$entry /usr/share/$entry"
        fi
    done
fi
# The working folder, where it is seen inside; the tree's root otherwise.
for folder in /tmp "$here" ${TLV_WINE_BINDS:-}; do
    case "$PWD/" in "$folder"/*) chdir="--chdir $PWD" ;; esac
done
# The tree itself is read-only inside: the prefixes link to its DLLs rather
# than hold copies, and a program writing through such a link must never
# change the tree. Wine's own writes to its home (desktop entries, caches) go
# to a folder that ends with the run.
binds="$binds --tmpfs /run/wine-home --setenv HOME /run/wine-home --remount-ro /"
# Folder names are split at blanks here: the tree, the checkout and the bound
# folders must have none.
set -- $binds $chdir --setenv WINESERVER /usr/lib/wine/wineserver64 "$program" "$@"
exec bwrap "$@"

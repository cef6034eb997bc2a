#!/bin/sh
# Checks that nothing a Windows program writes can change the project's Wine tree, whose DLLs the prefixes link to.
# Usage: tests/wine/tree_stays_read_only.sh PREFIX   (a prefix of its own, made here as a copy of the template)
#
# The prefixes hold links to the tree's DLLs instead of copies. A program
# that writes to such a DLL writes through the link, into the tree, and the
# tree is read-only inside tools/wine/run.sh: the write fails. This writes to
# linked DLLs in both system folders, and to the tree's own files by their
# path on drive Z:, then compares the tree's files with what they were.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tools/wine/tree.conf"
[ $# -eq 1 ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
prefix=$1
lib=/usr/lib/x86_64-linux-gnu/wine
files="$lib/x86_64-windows/kernel32.dll $lib/i386-windows/user32.dll $lib/x86_64-windows/cmd.exe"
sums() { for file in $files; do sha256sum "$TLV_WINE_TREE$file"; done; }
before=$(sums)
failures=0

# The prefix is a fresh copy: a link that a write below replaces is no loss.
rm -rf --one-file-system "$prefix"
"$here/tools/wine/suite.sh" "$prefix" true
for link in system32/kernel32.dll syswow64/user32.dll; do
    target=$(readlink "$prefix/drive_c/windows/$link" || true)
    case "$target" in
        "$lib"/*) ;;
        *) echo "FAIL C:\\windows\\$link is not a link to the tree (it is '$target')"; failures=$((failures + 1)) ;;
    esac
done

# The same writes, to a file of the prefix that is no link, do change it:
# so they are writes that would change a linked file, were it writable.
wine() { "$here/tools/wine/suite.sh" "$prefix" "$here/tools/wine/run.sh" "$@" >/dev/null 2>&1 </dev/null || true; }
ini="$prefix/drive_c/windows/win.ini"
control=$(sha256sum "$ini")
wine cmd /c 'echo changed> C:\windows\win.ini'
if [ "$(sha256sum "$ini")" = "$control" ]; then
    echo "FAIL writing C:\windows\win.ini changed nothing: the writes below prove nothing"
    failures=$((failures + 1))
fi

# Through the links in both system folders, and to the tree's own files by
# their path on drive Z:.
wine cmd /c 'echo changed> C:\windows\system32\kernel32.dll'
wine cmd /c 'copy /y C:\windows\win.ini C:\windows\syswow64\user32.dll'
wine cmd /c 'echo changed>> C:\windows\system32\cmd.exe'
wine cmd /c 'echo changed> Z:\usr\lib\x86_64-linux-gnu\wine\x86_64-windows\kernel32.dll'

if [ "$(sums)" = "$before" ]; then
    echo "ok   the tree's files are as they were"
else
    echo "FAIL the tree's files changed:"
    sums
    failures=$((failures + 1))
fi
rm -rf --one-file-system "$prefix"
exit $((failures != 0))

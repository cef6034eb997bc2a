#!/bin/sh
# Makes the project's one Wine: Wine 10 of Debian 13 in a private tree beside the Debian 12 host, running 32-bit programs in its WoW64 mode.
#
# Usage (as root): tools/wine/tree.sh      prints the tree's path when it is ready
#
# The tree is entered only through bubblewrap (tools/wine/run.sh): a private
# mount namespace, so nothing is ever mounted on the host, and deleting the
# tree, or build/, can never reach the host's /dev or any other folder. The
# host's apt sources and architectures are left as they are; the tree has its
# own. The tree is built as "<tree>.partial" and renamed only once complete, so
# a run cut off half way leaves nothing that looks usable; the next run removes
# it and starts again.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tools/wine/tree.conf"
. "$here/tools/wine/debian_tree.sh"
tree=$TLV_WINE_TREE
partial="$tree.partial"
log="$tree.log"

fail() { echo "wine-tree: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || fail "run as root (debootstrap and apt-get need it)"

# What the tree is made from; a tree made from anything else is made again.
recipe="wine64 $TLV_WINE_SUITE i386-pe-dlls wine-wow locales($TLV_WINE_LOCALES) pe-debug-stripped 2"
if [ "$(cat "$tree/.tlv-tree-ready" 2>/dev/null)" = "$recipe" ]; then
    echo "$tree"
    exit 0
fi

for tool in debootstrap bwrap x86_64-w64-mingw32-strip i686-w64-mingw32-strip; do
    command -v "$tool" >/dev/null || fail "$tool is missing (tools/setup.sh installs it)"
done

bootstrap_tree "$partial" "$TLV_WINE_SUITE" "$log"

# Wine itself, then the 32-bit Windows DLLs alone from the i386 package: no
# i386 loader or Linux library, so 32-bit programs run in WoW64 mode inside
# 64-bit processes (the host kernel cannot start 32-bit Linux programs).
in_partial_tree "$partial" "$log" "installing Wine" '
    apt-get -q update
    apt-get -q -y install --no-install-recommends wine64 locales
    both="-o APT::Architectures::=amd64 -o APT::Architectures::=i386"
    apt-get -q $both update
    cd /tmp
    apt-get -q $both download libwine:i386
    dpkg-deb -x libwine_*_i386.deb i386
    cp -a i386/usr/lib/i386-linux-gnu/wine/i386-windows/. /usr/lib/x86_64-linux-gnu/wine/i386-windows/
    apt-get -q clean
    rm -rf /var/lib/apt/lists/*'

# The Unix locales of the system languages the tests run under: Wine maps
# file names between UTF-16 and the Unix folder through the process's locale,
# and names in any script need a UTF-8 one that exists.
for locale in $TLV_WINE_LOCALES; do
    echo "$locale UTF-8"
done >"$partial/etc/locale.gen"
bwrap --bind "$partial" / --dev /dev --proc /proc --tmpfs /tmp --setenv LC_ALL C \
      --setenv PATH /usr/sbin:/usr/bin:/sbin:/bin locale-gen >>"$log" 2>&1 ||
    fail "generating the locales in $partial failed (last lines of $log: $(tail -n 3 "$log" | tr '\n' ' '))"

# Wine's Windows DLLs come with their debugging information, five sixths of
# their size; nothing here reads it. Stripped of it (the DOS header with
# Wine's builtin mark stays as it is), the tree is a third as large.
wine_lib="$partial/usr/lib/x86_64-linux-gnu/wine"
strip_pe() {
    find "$2" -type f -print0 | xargs -0 -r -n 50 -P "$(nproc)" sh -c '
        tool=$1; shift
        for file; do
            "$tool" --strip-debug -o "$file.stripped" "$file" 2>/dev/null && mv "$file.stripped" "$file" ||
                rm -f "$file.stripped"
        done' strip_pe "$1"
}
strip_pe x86_64-w64-mingw32-strip "$wine_lib/x86_64-windows"
strip_pe i686-w64-mingw32-strip "$wine_lib/i386-windows"

[ -e "$partial/usr/lib/x86_64-linux-gnu/wine/i386-windows/ntdll.dll" ] || fail "the 32-bit Windows DLLs are missing from $partial"
[ ! -e "$partial/usr/lib/wine/wine" ] || fail "an i386 loader is in $partial: 32-bit programs would try it and fail"
# Started through a name that does not end in 64, the loader runs a 32-bit
# program directly in WoW64 mode instead of through a 64-bit start.exe.
ln -sfn wine64 "$partial/usr/lib/wine/wine-wow"
finish_tree "$partial" "$tree" "$recipe"

#!/bin/sh
# Prints the versions of the tools that make and test the shipped file (MinGW-w64, binutils, CMake, Wine, Node), one line each, so that a build whose bytes changed says which tool changed with them.
# Usage: tools/ci/toolchain_versions.sh   (after tools/setup.sh)
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tools/wine/tree.conf"
missing=0
package() {   # name, then Debian packages [--admindir=DIR]: their versions, or "not installed"
    name=$1
    shift
    admindir=""
    case ${1:-} in --admindir=*) admindir=$1; shift ;; esac
    versions=""
    for one in "$@"; do
        version=$(dpkg-query $admindir -W -f='${Version}' "$one" 2>/dev/null || true)
        [ -n "$version" ] || { version="not installed"; missing=1; }
        versions="$versions, $one $version"
    done
    echo "$name: ${versions#, }"
}
first_line() { "$@" 2>&1 | head -n 1; }
echo "Debian: $(cat /etc/debian_version)"
package "MinGW-w64" g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix-runtime mingw-w64-i686-dev
echo "    $(first_line i686-w64-mingw32-g++-posix --version)"
package binutils binutils-mingw-w64-i686
echo "    $(first_line i686-w64-mingw32-ld --version)"
package CMake cmake
echo "    $(first_line cmake --version)"
package "Wine ($TLV_WINE_SUITE tree $TLV_WINE_TREE)" --admindir="$TLV_WINE_TREE/var/lib/dpkg" wine64 libwine
package Node nodejs
echo "    node $(node --version 2>&1), npm $(npm --version 2>&1)"
[ "$missing" = 0 ] || { echo "toolchain_versions: a package above is not installed" >&2; exit 1; }

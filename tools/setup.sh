#!/bin/sh
# Installs what the build and the tests need on a Debian 12 machine (as root), makes the project's Wine and its two prefixes.
#
# Run again where it already ran, it changes nothing and takes a second or
# two. Anything it makes is made under a ".partial" name and renamed once
# complete, so a run cut off half way is redone, never used half made. When a
# step fails it stops with one line saying which.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "setup: $*" >&2; exit 1; }

packages="cmake ninja-build g++ g++-multilib libgtest-dev googletest python3 clang libclang-rt-14-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  qemu-user xvfb debootstrap bubblewrap zip unzip"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    apt-get update -q >/dev/null || fail "apt-get update failed"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing >/dev/null ||
        fail "installing$missing failed"
fi

# The one Wine every Windows program of the project runs under.
# It says in one line what failed, if anything; nothing runs on without it.
"$here/tools/wine-tree.sh" >/dev/null || exit 1
. "$here/tools/wine-tree.conf"
tree_recipe=$(cat "$TLV_WINE_TREE/.tlv-tree-ready")

# Two prefixes: the headless one (Wine's null graphics driver: windows and
# boxes without any display) for the tests, the demo and the benchmark's
# programs, and one with the X11 driver for the test that reads the boxes off
# a virtual display. A prefix made by another Wine, or another tree, is made again.
make_prefix() {   # folder, graphics driver
    prefix=$1 ready="$tree_recipe; graphics $2"
    [ "$(cat "$prefix/.tlv-ready" 2>/dev/null)" = "$ready" ] && return 0
    echo "setup: making the Wine prefix $prefix"
    rm -rf --one-file-system "$prefix.partial" "$prefix"
    mkdir -p "$prefix.partial"
    export TLV_WINEPREFIX="$prefix.partial"
    "$here/tools/wine-run.sh" wineboot -i >/dev/null 2>&1 </dev/null || fail "wineboot could not make $prefix"
    "$here/tools/wine-run.sh" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$2" /f >/dev/null 2>&1 </dev/null ||
        fail "the graphics driver of $prefix could not be set"
    "$here/tools/wine-run.sh" --server -w
    unset TLV_WINEPREFIX
    echo "$ready" >"$prefix.partial/.tlv-ready"
    mv "$prefix.partial" "$prefix"
}
mkdir -p "$here/build"
make_prefix "$here/build/wineprefix" null
make_prefix "$here/build/wineprefix-x11" x11

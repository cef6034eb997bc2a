#!/bin/sh
# Installs what the build and the tests need on a Debian 12 machine (as root), makes the project's Wine and its prefixes.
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
  qemu-user xvfb debootstrap bubblewrap zip unzip openssl osslsigncode gcovr python3-clang-14"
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

# The prefixes: a template made by wineboot, in which nothing runs; the
# headless one (Wine's null graphics driver: windows and boxes without any
# display) for the demo and the benchmark; one with the X11 driver for
# programs that draw on a virtual display. The test suites make their own
# copies of the template (tools/wine-suite.sh), so they can run side by side.
mkdir -p "$here/build"
"$here/tools/wine-prefix.sh" "$here/build/wineprefix-template" null
"$here/tools/wine-prefix.sh" "$here/build/wineprefix" null "$here/build/wineprefix-template"
"$here/tools/wine-prefix.sh" "$here/build/wineprefix-x11" x11 "$here/build/wineprefix-template"

#!/bin/sh
# Installs what the build and the tests need on a Debian machine (as root) and makes the headless Wine prefix.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)

packages="cmake ninja-build g++ g++-multilib libgtest-dev googletest python3 clang libclang-rt-14-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64 qemu-user xvfb"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi

# Wine's null graphics driver gives windows and message boxes without any display.
prefix="$here/build/wineprefix"
if [ ! -f "$prefix/.tlv-ready" ]; then
    echo "setup: creating the Wine prefix $prefix"
    mkdir -p "$here/build"
    "$here/tools/wine-run.sh" wineboot -i >/dev/null 2>&1
    "$here/tools/wine-run.sh" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w
    touch "$prefix/.tlv-ready"
fi

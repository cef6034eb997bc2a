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
  qemu-user xvfb debootstrap bubblewrap zip unzip openssl osslsigncode gcovr python3-clang-14 python3-yaml"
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

# Node.js and npm run the workflow files' schema check (tests/ci/). Any
# installed node with npm will do (Debian 12's packages, or another one's,
# which already holds npm and conflicts with Debian's npm package).
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    echo "setup: installing nodejs npm"
    apt-get update -q >/dev/null || fail "apt-get update failed"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nodejs npm >/dev/null ||
        fail "installing nodejs npm failed"
fi
# The README's machine, a fresh Debian 12, gets Debian's Node 18 above; this
# one may have another. Debian 12's own node and the modules it reads from
# /usr/share/nodejs, unpacked into build/node-debian12 (not installed), let
# tests/ci/check_workflows.sh run the validator under both
# (tools/ci/node_debian12.sh), so that the one the CI workflow's container
# installs is checked here too.
node_debian12="$here/build/node-debian12"
if ! node --version 2>/dev/null | grep -q '^v18\.' && [ ! -x "$node_debian12/usr/bin/node" ]; then
    echo "setup: unpacking Debian 12's nodejs into $node_debian12"
    version=$(apt-cache madison nodejs | awk -F'|' '$3 ~ /debian\.org/ { gsub(/ /, "", $2); print $2; exit }')
    [ -n "$version" ] || fail "no Debian 12 nodejs in apt's lists (apt-get update?)"
    rm -rf "$node_debian12.partial"
    mkdir -p "$node_debian12.partial"
    (cd "$node_debian12.partial" && apt-get download -q "nodejs=$version" "libnode108=$version" \
        node-acorn node-cjs-module-lexer node-undici >download.log 2>&1 &&
     for deb in *.deb; do dpkg-deb -x "$deb" . || exit 1; done && rm -f ./*.deb) ||
        fail "downloading Debian 12's nodejs $version failed (see $node_debian12.partial/download.log)"
    mv "$node_debian12.partial" "$node_debian12"
fi
# The validator itself, from the npm registry at the versions and bytes that
# tools/ci/package-lock.json pins, into build/npm-tools; installed again only
# when the lock file changed.
npm_tools="$here/build/npm-tools"
if ! cmp -s "$here/tools/ci/package-lock.json" "$npm_tools/package-lock.json" ||
   [ ! -f "$npm_tools/node_modules/@action-validator/cli/cli.mjs" ]; then
    echo "setup: installing the workflow schema validator (tools/ci/package-lock.json) into $npm_tools"
    rm -rf "$npm_tools.partial"
    mkdir -p "$npm_tools.partial"
    cp "$here/tools/ci/package.json" "$here/tools/ci/package-lock.json" "$npm_tools.partial/"
    (cd "$npm_tools.partial" && npm ci --no-audit --no-fund --ignore-scripts >npm.log 2>&1) ||
        { cat "$npm_tools.partial/npm.log" >&2; fail "npm ci of tools/ci/package-lock.json failed"; }
    rm -rf "$npm_tools"
    mv "$npm_tools.partial" "$npm_tools"
fi

# The one Wine every Windows program of the project runs under.
# It says in one line what failed, if anything; nothing runs on without it.
"$here/tools/wine/tree.sh" >/dev/null || exit 1

# The prefixes: a template made by wineboot, in which nothing runs; the
# headless one (Wine's null graphics driver: windows and boxes without any
# display) for the demo and the benchmark; one with the X11 driver for
# programs that draw on a virtual display. The test suites make their own
# copies of the template (tools/wine/suite.sh), so they can run side by side.
mkdir -p "$here/build"
"$here/tools/wine/prefix.sh" "$here/build/wineprefix-template" null
"$here/tools/wine/prefix.sh" "$here/build/wineprefix" null "$here/build/wineprefix-template"
"$here/tools/wine/prefix.sh" "$here/build/wineprefix-x11" x11 "$here/build/wineprefix-template"

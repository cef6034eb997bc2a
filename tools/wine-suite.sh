#!/bin/sh
# Runs one test suite under the project's Wine in a prefix and wineserver of its own, so that suites can run side by side.
# Usage: tools/wine-suite.sh [--x11] PREFIX COMMAND...
#
# PREFIX is made, if it is not there yet, as a copy of the set-up's template
# (tools/wine-prefix.sh: a second, and a few megabytes); COMMAND runs with
# TLV_WINEPREFIX naming it, so tools/wine-run.sh and the scripts around it use
# it. Programs under different wineservers never see each other's windows,
# so one suite's boxes and messages cannot reach another's receiver.
# With --x11 the prefix has the X11 graphics driver and COMMAND starts the
# server itself, once its display is there (tools/xvfb-wine-run.sh does).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
driver=null
if [ "${1:-}" = --x11 ]; then
    driver=x11
    shift
fi
[ $# -ge 2 ] || { echo "usage: $0 [--x11] PREFIX COMMAND..." >&2; exit 2; }
prefix=$1
shift
"$here/tools/wine-prefix.sh" "$prefix" "$driver" "$here/build/wineprefix-template"
export TLV_WINEPREFIX="$prefix"
if [ "$driver" = x11 ]; then
    export TLV_WINEPREFIX_X11="$prefix"
    exec "$@"
fi

run="$here/tools/wine-run.sh"
"$run" --server -p 2>/dev/null || true
trap '"$run" --server -k 2>/dev/null || true' EXIT
# Wine's background services start with the first program and keep its
# output open; started here, they stay away from the caller's pipes.
"$run" cmd /c exit >/dev/null 2>&1 </dev/null
status=0
"$@" || status=$?
exit $status

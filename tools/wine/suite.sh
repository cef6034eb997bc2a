#!/bin/sh
# Runs one test suite under the project's Wine in a prefix and wineserver of its own, so that suites can run side by side.
# Usage: tools/wine/suite.sh [--x11 | --windows=NAME] PREFIX COMMAND...
#
# PREFIX is made, if it is not there yet, as a copy of the set-up's template
# (tools/wine/prefix.sh: a second, and a few megabytes); COMMAND runs with
# TLV_WINEPREFIX naming it, so tools/wine/run.sh and the scripts around it use
# it. Programs under different wineservers never see each other's windows,
# so one suite's boxes and messages cannot reach another's receiver.
# With --x11 the prefix has the X11 graphics driver and COMMAND starts the
# server itself, once its display is there (tools/wine/xvfb-run.sh does).
# With --windows=NAME every program in the prefix is told that Windows
# version (NAME as Wine's setting spells it: winxp, win7, win11, ...; the
# versions are listed in tests/e2e/windows_versions.txt): the prefix's own
# setting, HKCU\Software\Wine, value Version, which Wine reads as each
# program starts. Without it, Wine's default.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
driver=null
windows=""
case "${1:-}" in
    --x11) driver=x11; shift ;;
    --windows=?*) windows=${1#--windows=}; shift ;;
esac
[ $# -ge 2 ] || { echo "usage: $0 [--x11 | --windows=NAME] PREFIX COMMAND..." >&2; exit 2; }
prefix=$1
shift
"$here/tools/wine/prefix.sh" "$prefix" "$driver" "$here/build/wineprefix-template"
export TLV_WINEPREFIX="$prefix"
if [ "$driver" = x11 ]; then
    export TLV_WINEPREFIX_X11="$prefix"
    exec "$@"
fi

run="$here/tools/wine/run.sh"
# The server outlives each program of the suite, which saves its start at
# every one, and is ended with the suite. A suite killed outright (ctest's
# time limit sends SIGKILL, which no trap sees) leaves it behind: it then
# ends by itself, with Wine's services, 30 s after the suite's last program,
# a gap no suite leaves between two of its programs.
"$run" --server -p30 2>/dev/null || true
trap '"$run" --server -k 2>/dev/null || true' EXIT
# Wine's background services start with the first program and keep its
# output open; started here, they stay away from the caller's pipes. Where a
# version is asked for, that first program sets it, at no cost of its own.
if [ -n "$windows" ]; then
    "$run" reg add 'HKCU\Software\Wine' /v Version /d "$windows" /f >/dev/null 2>&1 </dev/null ||
        { echo "wine-suite: the Windows version of $prefix could not be set to $windows" >&2; exit 1; }
else
    "$run" cmd /c exit >/dev/null 2>&1 </dev/null
fi
status=0
"$@" || status=$?
exit $status

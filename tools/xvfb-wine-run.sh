#!/bin/sh
# Runs a 64-bit Windows program under Wine on a virtual X display, drawn as a person would see it.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="$here/build/wineprefix-x11" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# A display of its own, numbered by the server.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$fifo"
rm -f "$fifo"
export DISPLAY=":$display"
trap 'WINEPREFIX="$WINEPREFIX" /usr/lib/wine/wineserver -k 2>/dev/null; kill $xvfb 2>/dev/null' EXIT

if [ ! -f "$WINEPREFIX/.tlv-ready" ]; then
    mkdir -p "$WINEPREFIX"
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 </dev/null
    /usr/lib/wine/wineserver -w
    touch "$WINEPREFIX/.tlv-ready"
fi
# Wine's background services start with the first program and would hold this script's output open.
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 </dev/null
/usr/lib/wine/wine64 "$@"

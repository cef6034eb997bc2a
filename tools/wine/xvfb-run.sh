#!/bin/sh
# Runs a Windows program under the project's Wine on a virtual X display, drawn as a person would see it.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
# A prefix with Wine's X11 driver (the headless one has no display driver):
# the one tools/wine/suite.sh --x11 made, or the set-up's.
export TLV_WINEPREFIX="${TLV_WINEPREFIX_X11:-$here/build/wineprefix-x11}"
run="$here/tools/wine/run.sh"

# A display of its own, numbered by the server.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$fifo"
rm -f "$fifo"
export DISPLAY=":$display"
trap '"$run" --server -k 2>/dev/null; kill $xvfb 2>/dev/null' EXIT

[ -f "$TLV_WINEPREFIX/.tlv-ready" ] || { echo "xvfb-wine-run: no prefix at $TLV_WINEPREFIX (run tools/setup.sh)" >&2; exit 1; }
# Wine's background services start with the first program and would hold this script's output open.
"$run" cmd /c exit >/dev/null 2>&1 </dev/null
"$run" "$@"

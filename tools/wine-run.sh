#!/bin/sh
# Runs a 64-bit Windows program under Wine in the project's own headless prefix.
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${TLV_WINEPREFIX:-$here/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
exec /usr/lib/wine/wine64 "$@"

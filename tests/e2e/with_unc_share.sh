#!/bin/sh
# Runs a command while \\SERVER\SHARE of the project's Wine prefix stands for a folder, as a network share would on Windows.
# Usage: tests/e2e/with_unc_share.sh SERVER SHARE FOLDER COMMAND...
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
server=$1 share=$2 folder=$3
shift 3
# Wine serves \\SERVER\SHARE\... from the link dosdevices/unc/SERVER/SHARE.
servers="${TLV_WINEPREFIX:-$here/build/wineprefix}/dosdevices/unc"
link="$servers/$server/$share"
[ ! -e "$link" ] || [ -L "$link" ] || { echo "with_unc_share: $link exists and is not a link" >&2; exit 1; }
mkdir -p "$folder" "$servers/$server"
ln -sfn "$folder" "$link"
trap 'rm -f "$link"; rmdir "$servers/$server" "$servers" 2>/dev/null || true' EXIT
"$@"

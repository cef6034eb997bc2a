#!/bin/sh
# Runs a command while a drive letter of the project's Wine prefix stands for a folder, as a mapped drive would on Windows.
# Usage: tests/e2e/with_drive_letter.sh LETTER FOLDER COMMAND...
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
letter=$1 folder=$2
shift 2
link="${TLV_WINEPREFIX:-$here/build/wineprefix}/dosdevices/$letter:"
[ ! -e "$link" ] || [ -L "$link" ] || { echo "with_drive_letter: $link exists and is not a link" >&2; exit 1; }
mkdir -p "$folder"
ln -sfn "$folder" "$link"
trap 'rm -f "$link"' EXIT
"$@"

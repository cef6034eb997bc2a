#!/bin/sh
# Checks that the shipped tlv_send.exe of a windows-i686 build folder has the SHA-256 that tools/release/shipped_sha256.txt states; --update writes the build's into that file.
# Usage: tools/release/check_stated_sha256.sh [--update] BUILD_DIR
#
# The build is reproducible, so a commit states the one SHA-256 its shipped
# file has; the CI's build job checks the file it built against the same
# line. A change to the program, its resources or its build flags changes
# the file: the failure says which command puts the new hash in place, to be
# committed with the change.
set -eu
update=no
if [ "${1:-}" = --update ]; then update=yes; shift; fi
if [ $# -ne 1 ] || [ ! -f "$1/tlv_send.exe" ]; then
    echo "usage: $0 [--update] BUILD_DIR   (a built windows-i686 folder)" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")/../.." && pwd)
stated_file="$here/tools/release/shipped_sha256.txt"
built=$(sha256sum "$1/tlv_send.exe" | cut -d' ' -f1)
# The file's one line that is not a comment: the hash, two blanks, the name (as sha256sum writes it).
stated=$(sed -n 's/^\([0-9a-f]\{64\}\)  tlv_send\.exe$/\1/p' "$stated_file" 2>/dev/null || true)
if [ "$update" = yes ]; then
    { sed -n '1p' "$stated_file"; echo "$built  tlv_send.exe"; } >"$stated_file.partial"
    mv "$stated_file.partial" "$stated_file"
    echo "stated SHA-256 of the shipped tlv_send.exe now $built (tools/release/shipped_sha256.txt); commit it with the change"
    exit 0
fi
echo "built  SHA-256 of $1/tlv_send.exe: $built"
echo "stated SHA-256 (tools/release/shipped_sha256.txt): ${stated:-none}"
if [ -z "$stated" ] || [ "$(grep -c '^[0-9a-f]\{64\}  ' "$stated_file")" != 1 ]; then
    echo "FAIL tools/release/shipped_sha256.txt states no single SHA-256 line (\"HASH  tlv_send.exe\")" >&2
    exit 1
fi
if [ "$built" != "$stated" ]; then
    echo "FAIL the shipped tlv_send.exe is not the file this commit states. If the program, its resources or its build flags changed on purpose, state the new file:" >&2
    echo "         sh tools/release/check_stated_sha256.sh --update build/windows-i686" >&2
    echo "     and commit tools/release/shipped_sha256.txt with the change. If nothing was meant to change, the build is no longer reproducible on this machine." >&2
    exit 1
fi
echo "ok   the shipped tlv_send.exe has the stated SHA-256"

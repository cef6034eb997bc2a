#!/bin/sh
# The sender's main job for real: the shipped 32-bit tlv_send.exe sends one command to a receiver window under Wine, and what arrived is shown.
# Usage: tools/demo.sh [command word and arguments...]   (default: SETVOL 55)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
tools/setup.sh >&2

# The shipped file, and the player's stand-in as a 64-bit program: the common
# case on 64-bit Windows, a 32-bit sender posting to a 64-bit player.
for preset in windows-i686 windows-x86_64; do
    cmake --preset "$preset" >/dev/null
done
cmake --build build/windows-i686 --target tlv_send >/dev/null
cmake --build build/windows-x86_64 --target tlv_receiver >/dev/null
sender=build/windows-i686/tlv_send.exe
echo "Sending with $sender: the shipped 32-bit file, $(stat -c %s "$sender") bytes," \
     "SHA-256 $(sha256sum "$sender" | cut -d' ' -f1)"

[ $# -gt 0 ] || set -- SETVOL 55
export TLV_WINEPREFIX="$here/build/wineprefix"
# Wine's background services start with the first program; started here, they
# do not hold on to this script's output.
tools/wine/run.sh cmd /c exit >/dev/null 2>&1 </dev/null
exec tools/wine/run.sh build/windows-x86_64/tlv_receiver.exe "Z:$here/$sender" "$@"

#!/bin/sh
# The sender's main job for real: a receiver window under Wine, one command sent to it, what arrived.
# Usage: tools/demo.sh [command word and arguments...]   (default: SETVOL 55)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
tools/setup.sh >&2

for preset in windows-i686 windows-x86_64; do
    cmake --preset "$preset" >/dev/null
done
cmake --build build/windows-i686 --target tlv_send >/dev/null
cmake --build build/windows-x86_64 --target tlv_send tlv_receiver >/dev/null
echo "Built build/windows-i686/tlv_send.exe (shipped, $(stat -c %s build/windows-i686/tlv_send.exe) bytes)" \
     "and its 64-bit twin, which runs here under Wine."

[ $# -gt 0 ] || set -- SETVOL 55
# Wine's background services start with the first program; started here, they
# do not hold on to this script's output.
tools/wine-run.sh cmd /c exit >/dev/null 2>&1 </dev/null
exec tools/wine-run.sh build/windows-x86_64/tlv_receiver.exe \
    "Z:$here/build/windows-x86_64/tlv_send.exe" "$@"

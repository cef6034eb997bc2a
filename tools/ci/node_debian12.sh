#!/bin/sh
# Runs Debian 12's own node (Node 18, the one the CI workflow's build container installs), unpacked by tools/setup.sh into build/node-debian12, on a machine whose installed node is another.
# Usage: tools/ci/node_debian12.sh ARGUMENTS...   (node's own)
#
# That node reads some of its built-in modules from /usr/share/nodejs: a
# bubblewrap namespace shows the unpacked folder there, over the host's
# /usr/share, whose entries stay as they are. Nothing is installed or mounted
# on the host.
set -euf
here=$(cd "$(dirname "$0")/../.." && pwd)
unpacked="$here/build/node-debian12"
[ -x "$unpacked/usr/bin/node" ] || { echo "node_debian12: no $unpacked/usr/bin/node (run tools/setup.sh)" >&2; exit 2; }
binds=""
for entry in $(ls -A /usr/share); do
    [ "$entry" != nodejs ] || continue
    if [ -L "/usr/share/$entry" ]; then
        binds="$binds --symlink $(readlink "/usr/share/$entry") /usr/share/$entry"
    else
        binds="$binds --ro-bind /usr/share/$entry /usr/share/$entry"
    fi
done
# shellcheck disable=SC2086
exec bwrap --ro-bind / / --dev /dev --proc /proc --bind /tmp /tmp --tmpfs /usr/share $binds \
    --ro-bind "$unpacked/usr/share/nodejs" /usr/share/nodejs \
    --setenv LD_LIBRARY_PATH "$unpacked/usr/lib/x86_64-linux-gnu" --chdir "$PWD" \
    "$unpacked/usr/bin/node" "$@"

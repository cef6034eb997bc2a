#!/bin/sh
# Runs a command with Debian 13's GCC 14 (which measures condition coverage, MC/DC) in a private tree of its own, made on first use; for tools/coverage.sh only.
#
# Usage: tools/coverage/gcc14.sh COMMAND [ARGUMENTS...]    the command's exit status is passed through
#        tools/coverage/gcc14.sh --make                    (as root) makes the tree; prints its path
#
# The Debian 12 host's GCC 12 counts lines and branch outcomes but not
# conditions; GCC 14 (-fcondition-coverage, gcov --conditions) does. The tree
# is apart from the project's Wine tree, so that the test command and every
# engineer's set-up never make or carry a compiler they do not use; it is made
# the same way (tools/wine/debian_tree.sh) and entered through bubblewrap,
# read-only, with /tmp and the checkout seen at the same paths, so a build
# made inside names the sources by their host paths and the project's Wine
# runs the Windows programs it made. The tree has its own gcovr as well: the
# host's (5.2) stops at a line GCC 14's gcov writes ("branch 1 never executed
# (fallthrough)"). TLV_GCC_TREE moves it.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tools/wine/tree.conf"
. "$here/tools/wine/debian_tree.sh"
: "${TLV_GCC_TREE:=$(dirname "$TLV_WINE_TREE")/gcc-$TLV_WINE_SUITE}"
tree=$TLV_GCC_TREE
fail() { echo "gcc14: $*" >&2; exit 1; }

# What the tree is made from; a tree made from anything else is made again.
# The MinGW-w64 compilers of the same release are GCC 14 too: the coverage
# build of the Windows test programs, which hold the player's publisher, is
# made with them.
packages="gcc g++ cmake ninja-build googletest python3 gcovr g++-mingw-w64-i686-posix binutils-mingw-w64-i686"
recipe="$TLV_WINE_SUITE $packages 1"

make_tree() {
    [ "$(id -u)" = 0 ] || fail "run as root to make $tree (debootstrap and apt-get need it)"
    for tool in debootstrap bwrap; do
        command -v "$tool" >/dev/null || fail "$tool is missing (tools/setup.sh installs it)"
    done
    partial="$tree.partial"
    log="$tree.log"
    bootstrap_tree "$partial" "$TLV_WINE_SUITE" "$log"
    in_partial_tree "$partial" "$log" "installing GCC 14" "
        apt-get -q update
        apt-get -q -y install --no-install-recommends $packages
        apt-get -q clean
        rm -rf /var/lib/apt/lists/*"
    finish_tree "$partial" "$tree" "$recipe" >/dev/null
}

[ "$(cat "$tree/.tlv-tree-ready" 2>/dev/null)" = "$recipe" ] || make_tree
if [ "${1:-}" = --make ]; then
    echo "$tree"
    exit 0
fi
[ $# -gt 0 ] || fail "no command given"
chdir=""
case "$PWD/" in /tmp/* | "$here"/*) chdir="--chdir $PWD" ;; esac
# bubblewrap makes the folders the binds need in the tree, then the tree is
# made read-only inside. Folder names are split at blanks here: the tree and
# the checkout must have none.
# shellcheck disable=SC2086
exec bwrap --bind "$tree" / --dev /dev --proc /proc --bind /tmp /tmp --bind "$here" "$here" $chdir \
    --remount-ro / --setenv PATH /usr/sbin:/usr/bin:/sbin:/bin "$@"

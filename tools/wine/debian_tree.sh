# The steps every private Debian 13 tree of the project shares (sourced by tools/wine/tree.sh and tools/coverage/tree.sh): the archive, the bootstrap, apt inside, the rename once complete.
#
# The sourcing script defines fail() and sets $here; a tree is made as
# "<tree>.partial" and renamed only once complete, so a run cut off half way
# leaves nothing that looks usable, and the next run removes it and starts
# again. Nothing is ever mounted on the host: debootstrap runs in a mount
# namespace of its own, and apt inside the tree through bubblewrap.

# A folder with anything mounted beneath it is never deleted: rm would go
# through the mount into whatever it shows.
remove_tree() {
    [ -e "$1" ] || return 0
    if awk -v t="$1" '$2 == t || index($2, t "/") == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
        fail "something is mounted under $1; unmount it, then run again"
    fi
    rm -rf --one-file-system "$1"
}

# The Debian archive the host's own apt uses, in $mirror; the tree takes the next release from it.
find_debian_mirror() {
    mirror=$(awk '/^URIs:/ && !done { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; done = 1; exit } }' \
                 /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }' \
                                      /etc/apt/sources.list 2>/dev/null || true)
    [ -n "$mirror" ] || fail "no Debian archive in the host's apt sources"
}

# bootstrap_tree PARTIAL SUITE LOG: a minimal Debian of SUITE in PARTIAL, made anew.
# debootstrap mounts /proc (and, in a container, binds the host's /dev) inside
# its target; in a mount namespace of its own those mounts end with it, even
# when it is stopped half way.
bootstrap_tree() {
    find_debian_mirror
    echo "making ${1%.partial} from $mirror ($2); the log is $3" >&2
    remove_tree "$1"
    mkdir -p "$(dirname "$1")"
    : >"$3"
    unshare --mount --propagation private \
        debootstrap --variant=minbase --arch=amd64 --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
        "$2" "$1" "$mirror" >>"$3" 2>&1 ||
        fail "debootstrap of $2 into $1 failed (last lines of $3: $(tail -n 3 "$3" | tr '\n' ' '))"
}

# in_partial_tree PARTIAL LOG WHAT SCRIPT: SCRIPT run by sh -e as root inside the tree, with the network.
in_partial_tree() {
    bwrap --bind "$1" / --dev /dev --proc /proc --perms 1777 --tmpfs /tmp --ro-bind /etc/resolv.conf /etc/resolv.conf \
          --setenv DEBIAN_FRONTEND noninteractive --setenv LC_ALL C --setenv PATH /usr/sbin:/usr/bin:/sbin:/bin \
          sh -ec "$4" >>"$2" 2>&1 ||
        fail "$3 in $1 failed (last lines of $2: $(tail -n 3 "$2" | tr '\n' ' '))"
}

# finish_tree PARTIAL TREE RECIPE: marks the tree complete with what it was made from, and puts it in place.
finish_tree() {
    echo "$3" >"$1/.tlv-tree-ready"
    remove_tree "$2"
    mv "$1" "$2"
    echo "$2"
}

#!/bin/sh
# The sender at a path past the 259 characters it takes: started from outside Windows, since no Windows program can start it there, it must not read another folder's tlv.ind.
# Usage (inside tools/wine/suite.sh): tests/e2e/past_the_path_limit.sh SENDER RECEIVER SCRATCH
#
# RECEIVER is code_page_test.exe, which holds a receiver window, writes its
# handle into the index files and answers the sender's box. Wine's loader
# starts a program from its Unix path whatever its length, and the program
# then has its whole path. Two paths: one character past the limit, with
# tlv.ind in the sender's folder; and one that, cut at the limit, ends inside
# the name of the sender's folder, whose parent holds a tlv.ind naming the
# receiver. Both must end in the not-running notice and no message. Each
# also has a tlv.ind naming the receiver in a folder named as the path cut at
# the limit ("...\tlv_send.ex", or the cut folder name): a sender that took
# the cut path for its own would find it.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 3 ] || { echo "usage: $0 SENDER RECEIVER SCRATCH" >&2; exit 2; }
sender=$1 receiver=$2 scratch=$3
run="$here/tools/wine/run.sh"
. "$here/tests/support/box_texts.sh"
not_running=$(box_text NOT_RUNNING)
windows() { echo "Z:$1" | tr / '\\'; }
failures=0

# A folder below START whose Windows path (Z: and the path) is LENGTH characters long.
folder_of_length() {
    folder=$1
    while [ $(( ${#folder} + 2 )) -lt "$2" ]; do
        left=$(( $2 - 2 - ${#folder} - 1 ))
        [ "$left" -gt 60 ] && left=50
        folder="$folder/$(printf "%${left}s" | tr ' ' p)"
    done
    echo "$folder"
}

check() {   # name, sender's folder, folder of the tlv.ind that must not be read
    name=$1 folder=$2 decoy=$3
    mkdir -p "$folder"
    cp "$sender" "$folder/tlv_send.exe"
    exe="$folder/tlv_send.exe"
    index="$folder/tlv.ind"
    rm -f "$index" "$decoy/tlv.ind" "$decoy/tlv.ind.stop"
    # The path as a buffer of 259 characters and the zero cuts it, as a folder.
    cut=$(windows "$exe" | cut -c1-259 | sed 's/^Z://' | tr '\\' /)
    mkdir -p "$cut"
    out="$scratch/$name.out"
    "$run" "$receiver" --hold-receiver=60 "$(windows "$decoy/tlv.ind")" "$(windows "$index")" \
        "$(windows "$cut/tlv.ind")" >"$out" 2>&1 &
    holder=$!
    waited=0
    while [ ! -s "$decoy/tlv.ind" ] && [ $waited -lt 300 ]; do sleep 0.1; waited=$((waited + 1)); done
    "$run" "$exe" PLAY 7 80 120 true 1.5 >/dev/null 2>&1 </dev/null || true
    sleep 0.5    # a message posted just before the end still reaches the receiver
    touch "$decoy/tlv.ind.stop"    # a path the receiver can name
    wait "$holder" || true
    path=$(windows "$exe")
    if [ "$(tr -d '\r' <"$out")" = "box: $not_running" ]; then
        echo "ok   $name (${#path} characters): $not_running"
    else
        echo "FAIL $name (${#path} characters): expected only the box \"$not_running\", saw:"
        sed 's/^/     /' "$out"
        failures=$((failures + 1))
    fi
}

rm -rf "$scratch"
mkdir -p "$scratch"
# 260 characters with the exe's name: one more than fits with the zero.
one_more=$(folder_of_length "$scratch/one-more" $((260 - 13)))
check one_character_more "$one_more" "$one_more"
# Cut at 259, the path ends inside the name of the last folder.
parent=$(folder_of_length "$scratch/cut" 240)
check cut_inside_a_folder_name "$parent/$(printf '%40s' | tr ' ' c)" "$parent"
exit $((failures != 0))

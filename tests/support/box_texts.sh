# The texts of tlv_send's boxes for the test scripts, read from box_texts.h beside this file, where the tests keep them.
# Usage: here=CHECKOUT; . "$here/tests/support/box_texts.sh"; box_text NOT_RUNNING
box_text() {
    text=$(sed -n "s/^#define TLV_TEXT_$1 \"\\(.*\\)\"\$/\\1/p" "$here/tests/support/box_texts.h")
    [ -n "$text" ] || { echo "box_texts.sh: no text TLV_TEXT_$1 in tests/support/box_texts.h" >&2; exit 2; }
    printf '%s' "$text"
}

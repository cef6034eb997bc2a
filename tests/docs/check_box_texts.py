#!/usr/bin/env python3
"""Checks that the documents quote tlv_send's box texts as the tests expect them (tests/support/box_texts.h)."""
import os
import re
import sys

# Each document that quotes a box's text, the texts it quotes and how many
# times, exactly: a quote left behind when a text is reworded, beside its
# updated twin, fails as surely as one not updated. "WINDOW" is the window-not-found notice with a number or N
# in it; the others are the texts of box_texts.h by their names without
# TLV_TEXT_. A text reworded in box_texts.h and not here fails, naming the
# document and the lines that still quote it otherwise.
QUOTES = {
    "README.md": {"INVALID_PREFIX": 1, "NOT_RUNNING": 1, "WINDOW": 1},
    "docs/user-guide.md": {"INVALID_PREFIX": 3, "NOT_RUNNING": 3, "WINDOW": 1, "ABOUT_LINE_1": 1},
    "docs/message-layout.md": {"NOT_RUNNING": 2, "WINDOW": 4},
    "tools/release/selftest/README.txt": {"NOT_RUNNING": 2, "WINDOW": 3},
    # The texts it expects on standard error from a task that runs as SYSTEM.
    "tools/release/selftest/unattended.bat": {"INVALID_PREFIX": 1, "NOT_RUNNING": 1},
}

# A near miss shares this many characters with the start or the end of the text.
NEAR = 10


def box_texts(header):
    """The plain texts of the header, by name, with their escapes read."""
    texts = {}
    with open(header, encoding="utf-8") as f:
        for line in f:
            match = re.match(r'^#define TLV_TEXT_(\w+) "((?:[^"\\]|\\.)*)"$', line.rstrip("\n"))
            if match:
                texts[match.group(1)] = match.group(2).replace("\\r", "\r").replace("\\n", "\n")
    return texts


def normalized(text):
    """The text with every run of white space as one blank, and for each of
    its characters the line of the original it came from."""
    out, lines, line, blank = [], [], 1, False
    for c in text:
        if c.isspace():
            if not blank:
                out.append(" ")
                lines.append(line)
            blank = True
        else:
            out.append(c)
            lines.append(line)
            blank = False
        if c == "\n":
            line += 1
    return "".join(out), lines


def pattern_of(name, texts):
    if name == "WINDOW":
        prefix, suffix = texts["WINDOW_PREFIX"], texts["WINDOW_SUFFIX"]
        return re.escape(" ".join(prefix.split(" "))) + r"(?:N|\d+)" + re.escape(suffix), prefix + "N" + suffix
    text = " ".join(texts[name].split())
    # A prefix ends in a blank that the document's quote keeps: the blank may
    # stand before the closing quote or the line's end.
    return re.escape(text.rstrip(" ")) + (r"\s" if text.endswith(" ") else ""), texts[name]


def near_misses(flat, lines, wanted, exact):
    """The lines where a quote begins or ends like the text, outside the exact quotes."""
    wanted = " ".join(wanted.split())
    found = set()
    for piece in {wanted[:NEAR], wanted[-NEAR:]}:
        for match in re.finditer(re.escape(piece), flat):
            if not any(start <= match.start() < end for start, end in exact):
                found.add(lines[match.start()])
    return sorted(found)


def check(root, header):
    texts = box_texts(os.path.join(root, header))
    failures = []
    for document, quotes in QUOTES.items():
        with open(os.path.join(root, document), encoding="utf-8") as f:
            flat, lines = normalized(f.read())
        for name, count in quotes.items():
            if name != "WINDOW" and name not in texts:
                failures.append("%s: no text TLV_TEXT_%s in %s" % (document, name, header))
                continue
            regex, shown = pattern_of(name, texts)
            exact = [(m.start(), m.end()) for m in re.finditer(regex, flat)]
            if len(exact) == count:
                continue
            where = near_misses(flat, lines, shown, exact)
            at = ", ".join("line %d" % n for n in where) if where else "no line like it"
            failures.append("%s: quotes %r %d time(s), not %d (%s) - %s%s" %
                            (document, shown, len(exact), count, name, at,
                             "; a new quote counts in QUOTES of tests/docs/check_box_texts.py" if len(exact) > count else ""))
    return failures


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    failures = check(root, "tests/support/box_texts.h")
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print("ok   %d documents quote the box texts of tests/support/box_texts.h" % len(QUOTES))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that the documents state the oldest Windows tlv_send supports as the "oldest:" line of tests/shipped/imported_functions.txt does."""
import os
import re
import sys

# Each document that tells users which Windows the shipped file supports. In
# each, a statement reads "oldest Windows" and, in the same sentence, the name
# and the version number, as in "the oldest Windows it supports is Windows XP
# (5.1)". Every such statement must give the list's; a document with none
# fails too, so a statement reworded out of the pattern is noticed.
DOCUMENTS = ["README.md", "docs/user-guide.md", "tools/release/selftest/README.txt"]
LIST = "tests/shipped/imported_functions.txt"

STATEMENT = re.compile(r"oldest Windows\b[^.]*?\b(Windows [A-Za-z0-9 .]*?)\s*\((\d+\.\d+)\)", re.I)


def stated_oldest(root):
    with open(os.path.join(root, LIST), encoding="utf-8") as f:
        for line in f:
            match = re.match(r"^oldest: (\d+\.\d+) (Windows .+)$", line.rstrip("\n"))
            if match:
                return match.group(2), match.group(1)
    return None


def statements(text):
    """(line, name, number) of every statement, with its text's white space runs taken as one blank."""
    flat, lines, line = [], [], 1
    for character in text:
        if character == "\n":
            line += 1
        if character.isspace():
            if flat and flat[-1] == " ":
                continue
            character = " "
        flat.append(character)
        lines.append(line)
    flat = "".join(flat)
    return [(lines[match.start()], match.group(1), match.group(2)) for match in STATEMENT.finditer(flat)]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    oldest = stated_oldest(root)
    if oldest is None:
        print(f"FAIL: {LIST} has no line \"oldest: MAJOR.MINOR Windows NAME\"")
        return 1
    name, number = oldest
    failures = []
    for document in DOCUMENTS:
        with open(os.path.join(root, document), encoding="utf-8") as f:
            found = statements(f.read())
        if not found:
            failures.append(f"{document} states no oldest Windows (\"oldest Windows ... {name} ({number})\")")
        for line, stated_name, stated_number in found:
            if (stated_name, stated_number) != (name, number):
                failures.append(f"{document}:{line} says the oldest Windows is {stated_name} ({stated_number}); "
                                f"{LIST} says {name} ({number})")
    for failure in failures:
        print("FAIL:", failure)
    print(f"oldest Windows: {name} ({number}), stated by {', '.join(DOCUMENTS)}"
          if not failures else f"{len(failures)} disagreements with {LIST}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

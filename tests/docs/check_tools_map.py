#!/usr/bin/env python3
"""Checks that every file under tools/ opens with a line on what it is for, and that ARCHITECTURE.md's codemap names each tool room and each of its files."""
import os
import re
import sys

MAP = "ARCHITECTURE.md"

# The first line a file's purpose may stand on: after a "#!" line, and after
# a batch file's "@echo off", which must come first.
PREAMBLE = re.compile(r"^(#!|@echo off\s*$)", re.I)
# A purpose line is a comment of the file's own language (a text file's first
# line is one as it stands) holding a sentence, not a bare word or a marker.
COMMENT = {
    ".sh": r"# ", ".py": r'"""', ".conf": r"# ", ".cpp": r"// ", ".h": r"// ", ".c": r"/\* |// ",
    ".bat": r"rem ", ".cmd": r"rem ", ".txt": r"", ".md": r"",
}
# JSON holds no comment: such a file's line on what it is for is its
# sentence in the map.
NO_COMMENT = {".json"}
SENTENCE = re.compile(r"[A-Za-z][^ ]* [^ ]+ [^ ]+")


def rooms(root):
    """{room: [file names]} of tools/, the loose files under "tools"."""
    found = {}
    for parent, folders, names in os.walk(os.path.join(root, "tools")):
        folders[:] = sorted(f for f in folders if f not in ("node_modules", "__pycache__"))
        room = os.path.relpath(parent, root).replace(os.sep, "/")
        files = sorted(n for n in names if not n.endswith(".pyc"))
        if files:
            found[room] = files
    return found


def opening_problem(path):
    """Why the file does not open with its purpose line; None when it does."""
    extension = os.path.splitext(path)[1]
    if extension in NO_COMMENT:
        return None
    if extension not in COMMENT:
        return f"a {extension or 'extensionless'} file, whose comment this check does not know"
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    first = 0
    while first < len(lines) and PREAMBLE.match(lines[first]):
        first += 1
    line = lines[first] if first < len(lines) else ""
    match = re.match(COMMENT[extension], line, re.I)
    if match is None or not SENTENCE.search(line[match.end():]):
        return f"opens with {line[:60]!r}, not a line on what it is for"
    return None


def map_paragraphs(root):
    """{room: its paragraph's text} of the codemap's tool rooms."""
    with open(os.path.join(root, MAP), encoding="utf-8") as f:
        text = f.read()
    paragraphs = {}
    for paragraph in text.split("\n\n"):
        match = re.match(r"\*\*`(tools/[\w/]*?)/?`( \([^)]*\))?\*\*", paragraph)
        if match:
            paragraphs[match.group(1).rstrip("/")] = paragraph
    return paragraphs


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    failures = []
    found = rooms(root)
    paragraphs = map_paragraphs(root)
    for room, names in sorted(found.items()):
        paragraph = paragraphs.get(room)
        if paragraph is None:
            failures.append(f"{MAP} has no paragraph for the room {room}/ (one that opens **`{room}/`**)")
        for name in names:
            problem = opening_problem(os.path.join(root, room, name))
            if problem:
                failures.append(f"{room}/{name}: {problem}")
            if paragraph is not None and f"`{name}`" not in paragraph:
                failures.append(f"{room}/{name}: not named in {MAP}'s paragraph for {room}/")
    for room in sorted(set(paragraphs) - set(found)):
        failures.append(f"{MAP} has a paragraph for {room}/, which holds no file")
    for failure in failures:
        print("FAIL:", failure)
    count = sum(len(names) for names in found.values())
    print(f"{count} files in {len(found)} tool rooms, each opening with its purpose and on the map"
          if not failures else f"{len(failures)} problems with the tools' map")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that the documents cite the tests' data files by content or by name, and that each cited row, section or keyed line is still there."""
import glob
import os
import re
import sys

# The documents a reader follows into the data files. A tool folder's own
# README.md, should one come, is one of them too.
DOCUMENTS = ["README.md", "ARCHITECTURE.md", "docs/*.md", "tools/**/README.md",
             "tools/release/selftest/README.txt", "tests/data/README.md"]

# The data files are the .txt files under tests/. A document names one by its
# file name, with or without its folders (slashes or, in the kit's README,
# backslashes); the last one named before a citation, in the same paragraph, or
# for a table in the table and the paragraph just above it, is the file it
# cites. A document (.md, .txt) named in between takes over, so that a quote of
# a document's section is not read as one of a data file's.
#
# What is a citation, and what it must find in its file:
# - a row: a text in backquotes that starts with a quote and holds "=>" and a
#   result, as `"123456\r\n" => 123456`, or starts with "=>" and a result (a
#   case with no text): a case of the file, the same parts with any blanks
#   between them (the file aligns its columns);
# - a section: `# Heading` in backquotes, or the section "Heading" in plain
#   text: a comment line of the file that starts with it;
# - a keyed line: `key:` in backquotes, as "the `oldest:` line of FILE" or
#   "FILE (the `imports:` line": a line of that file that starts with the key.
#   (A keyed line with no file beside it is most often one of a program's
#   output, and is no citation.)
# A line number is never a citation: "line 96", "cases.txt:96", a column of
# a table headed "... line" holding numbers, and a GoogleTest case name made
# from a line ("/line21") all fail, whatever they point at.
ROW = re.compile(r'`((?:"[^`]*)?=> *[^` ][^`]*)`')
SECTION = re.compile(r'`(# [^`]+)`|\bthe section "([^"]+)"')
PATH = r"`?(?:[\w.-]+[/\\])*([\w.-]+\.txt)\b`?"
KEYED = [re.compile(r"`([A-Za-z][\w -]*:)` lines? (?:of|in) " + PATH),
         re.compile(PATH + r" \((?:the |its )?`([A-Za-z][\w -]*:)` lines?\b")]
BY_NUMBER = [
    (re.compile(r"\blines? \d+"), "a line number"),
    (re.compile(r"\b[\w.-]+\.txt:\d+"), "a line number after a file name"),
    (re.compile(r"/line\d+\b"), "a test case named by a line number"),
]
FILE_NAME = re.compile(r"(?<![\w.-])(?:[\w.-]+[/\\])*([\w.-]+\.(?:txt|md))\b")


def documents(root):
    found = set()
    for pattern in DOCUMENTS:
        for path in glob.glob(os.path.join(root, pattern), recursive=True):
            found.add(os.path.relpath(path, root))
    return sorted(found)


def data_files(root):
    """File name -> path under root of every .txt file under tests/."""
    files = {}
    for parent, _, names in os.walk(os.path.join(root, "tests")):
        for name in names:
            if name.endswith(".txt") and name != "CMakeLists.txt":
                files[name] = os.path.relpath(os.path.join(parent, name), root)
    return files


def parts(text):
    """A case line's parts: each quoted text (escapes kept), "=>" and each
    other word, the blanks between them dropped; a "#" outside quotes after
    the "=>" starts a comment."""
    out, i, after_arrow = [], 0, False
    while i < len(text):
        c = text[i]
        if c.isspace():
            i += 1
        elif c == '"':
            j = i + 1
            while j < len(text) and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            word_end = j + 1
            while word_end < len(text) and not text[word_end].isspace():
                word_end += 1
            out.append(text[i:word_end])
            i = word_end
        elif c == "#" and after_arrow:
            break
        else:
            j = i
            while j < len(text) and not text[j].isspace():
                j += 1
            out.append(text[i:j])
            after_arrow = after_arrow or text[i:j] == "=>"
            i = j
    return tuple(out)


def read_data(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = [line.rstrip("\r\n") for line in f]
    rows = {parts(line) for line in lines if "=>" in line and not line.lstrip().startswith("#")}
    comments = [" ".join(line.split()) for line in lines if line.lstrip().startswith("#")]
    return lines, rows, comments


def blocks(lines):
    """The document's paragraphs, headings and table rows, each as (kind, its
    text with its lines joined by a blank, the line of each character)."""
    found, text, where = [], [], []

    def close():
        if text:
            found.append(("paragraph", "".join(text), list(where)))
            text.clear()
            where.clear()

    for index, line in enumerate(lines):
        kind = "table" if line.lstrip().startswith("|") else "heading" if re.match(r"#+ ", line) else None
        if kind or not line.strip():
            close()
            if kind:
                found.append((kind, line, [index] * len(line)))
            continue
        if text:
            text.append(" ")
            where.append(index)
        text.append(line.strip())
        where.extend([index] * len(line.strip()))
    close()
    return found


def last_named(text):
    found = [m.group(1) for m in FILE_NAME.finditer(text)]
    return found[-1] if found else None


def context(found, number, position):
    """The data file or document named last before the citation at position
    of block number, as a file name; None when none is."""
    named = last_named(found[number][1][:position])
    if named:
        return named
    i = number - 1
    if found[number][0] == "table":
        # A table's rows are read under its header and the paragraph above it.
        while i >= 0 and found[i][0] == "table":
            i -= 1
        header = found[i + 1][1]
        named = last_named(header) if i + 1 < number else None
        if named:
            return named
        if i >= 0 and found[i][0] == "paragraph":
            named = last_named(found[i][1])
            if named:
                return named
    # Otherwise it reads under its section's heading, or the heading of the
    # section that holds that one.
    level = 7
    while i >= 0:
        if found[i][0] == "heading":
            depth = len(found[i][1]) - len(found[i][1].lstrip("#"))
            if depth < level:
                named = last_named(found[i][1])
                if named:
                    return named
                level = depth
        i -= 1
    return None


def line_number_columns(lines):
    """(index, cell) of every table cell that holds a number under a header naming a line."""
    found, header = [], None
    for index, line in enumerate(lines):
        if not line.lstrip().startswith("|"):
            header = None
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if header is None:
            header = [re.search(r"\blines?\b", cell, re.I) is not None for cell in cells]
            continue
        for is_line, cell in zip(header, cells):
            if is_line and re.fullmatch(r"[\d ,()and-]*\d[\d ,()and-]*", cell):
                found.append((index, cell))
    return found


def check_document(root, document, files, read):
    failures = []
    with open(os.path.join(root, document), encoding="utf-8") as f:
        lines = f.read().split("\n")
    cited = 0
    found = blocks(lines)

    for number, (_, text, where) in enumerate(found):
        def fail(position, cited_text, problem):
            failures.append(f"{document}:{where[position] + 1}: {cited_text}: {problem}")

        for pattern, what in BY_NUMBER:
            for match in pattern.finditer(text):
                fail(match.start(), match.group(0), f"cites {what}; cite the row by its content or a name")
        for match in ROW.finditer(text):
            named = context(found, number, match.start())
            if named not in files:
                fail(match.start(), match.group(1), "cites a case and names no data file before it")
                continue
            cited += 1
            if parts(match.group(1)) not in read(named)[1]:
                fail(match.start(), match.group(1), f"no such case in {files[named]}")
        for match in SECTION.finditer(text):
            heading = match.group(1) or "# " + match.group(2)
            named = context(found, number, match.start())
            if named not in files:
                if match.group(1):
                    fail(match.start(), heading, "cites a section and names no data file before it")
                continue
            cited += 1
            heading = " ".join(heading.split())
            if not any(comment.startswith(heading) for comment in read(named)[2]):
                fail(match.start(), heading, f"no such section in {files[named]}")
        for key_first, pattern in zip((True, False), KEYED):
            for match in pattern.finditer(text):
                key, named = match.groups() if key_first else reversed(match.groups())
                if named not in files:
                    continue
                cited += 1
                if not any(data_line.startswith(key) for data_line in read(named)[0]):
                    fail(match.start(), f"`{key}` line", f"no line of {files[named]} starts so")
    for index, cell in line_number_columns(lines):
        failures.append(f"{document}:{index + 1}: {cell}: a table column of line numbers; "
                        "cite the row by its content or a name")
    return failures, cited


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    # Further arguments name the documents to check instead of the project's own.
    chosen = sys.argv[2:] or documents(root)
    files = data_files(root)
    cache = {}

    def read(name):
        if name not in cache:
            cache[name] = read_data(os.path.join(root, files[name]))
        return cache[name]

    failures, cited = [], 0
    for document in chosen:
        found, count = check_document(root, document, files, read)
        failures += found
        cited += count
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print(f"{len(failures)} citations of the data files are stale or by line number")
        return 1
    print(f"{cited} citations of the data files resolve, in {', '.join(chosen)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

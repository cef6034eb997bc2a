"""Writes the fuzz seed corpora, made from the shared case files, into a given folder.

Usage: make_seeds.py OUTPUT_FOLDER
Creates OUTPUT_FOLDER/translate (arguments 1 onward, each ended by a zero byte,
as translate_fuzz reads them) and OUTPUT_FOLDER/handle_token (the index file's
bytes). The seeds are made at run time so that no binary files are committed,
and they follow the case files whenever those change.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")

ESCAPES = {"t": b"\t", "r": b"\r", "n": b"\n", "\\": b"\\", '"': b'"'}


class CaseError(Exception):
    pass


def skip_blanks(line, i):
    while i < len(line) and line[i] in " \t":
        i += 1
    return i


def read_quoted(line, i):
    """Reads a quoted text with C escapes starting at line[i]; returns (bytes, next index)."""
    if i >= len(line) or line[i] != '"':
        raise CaseError("a quoted text was expected at column %d" % (i + 1))
    i += 1
    out = bytearray()
    while True:
        if i >= len(line):
            raise CaseError("a quoted text is not closed")
        c = line[i]
        if c == '"':
            return bytes(out), i + 1
        if c == "\\":
            if i + 1 >= len(line):
                raise CaseError("an escape is cut off")
            e = line[i + 1]
            if e in ESCAPES:
                out += ESCAPES[e]
                i += 2
            elif e == "x":
                digits = line[i + 2:i + 4]
                if len(digits) != 2 or any(d not in "0123456789abcdefABCDEF" for d in digits):
                    raise CaseError("\\x needs two hex digits")
                out.append(int(digits, 16))
                i += 4
            else:
                raise CaseError("unknown escape \\%s" % e)
        else:
            # The files are ASCII; any other character stands for its own bytes.
            out += c.encode("latin-1")
            i += 1


def read_term(line, i):
    """A quoted text, repeated when "*N" follows it."""
    text, i = read_quoted(line, i)
    if i < len(line) and line[i] == "*":
        j = i + 1
        while j < len(line) and line[j].isdigit():
            j += 1
        if j == i + 1:
            raise CaseError("a count must follow *")
        text, i = text * int(line[i + 1:j]), j
    return text, i


def read_argument(line, i):
    """Terms joined by "+"."""
    text, i = read_term(line, i)
    while i < len(line) and line[i] == "+":
        more, i = read_term(line, i + 1)
        text += more
    return text, i


def read_texts(line):
    """The texts before "=>" on a case line."""
    texts, i = [], skip_blanks(line, 0)
    while not line.startswith("=>", i):
        if i >= len(line):
            raise CaseError('"=>" is missing')
        text, i = read_argument(line, i)
        texts.append(text)
        if i < len(line) and line[i] not in " \t":
            raise CaseError("a blank must follow a text at column %d" % (i + 1))
        i = skip_blanks(line, i)
    result = line[i + 2:].strip()
    if not result:
        raise CaseError("the result after \"=>\" is missing")
    return texts


def case_lines(path):
    with open(path, encoding="ascii") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\r\n")
            if line.strip() == "" or line.lstrip().startswith("#"):
                continue
            try:
                yield number, read_texts(line)
            except CaseError as e:
                raise SystemExit("%s:%d: %s" % (path, number, e))


def write_seed(folder, name, content):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(content)


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: make_seeds.py OUTPUT_FOLDER")
    out = sys.argv[1]
    translate = os.path.join(out, "translate")
    handle = os.path.join(out, "handle_token")
    for folder in (translate, handle):
        os.makedirs(folder, exist_ok=True)
        for old in os.listdir(folder):      # seeds of removed cases must not linger
            os.remove(os.path.join(folder, old))

    count = 0
    for number, texts in case_lines(os.path.join(DATA, "translation_cases.txt")):
        if any(b"\0" in t for t in texts):
            raise SystemExit("translation_cases.txt:%d: an argument holds a zero byte" % number)
        write_seed(translate, "line%03d" % number, b"".join(t + b"\0" for t in texts))
        count += 1
    if count == 0:
        raise SystemExit("translation_cases.txt gave no seeds")

    count = 0
    for number, texts in case_lines(os.path.join(DATA, "index_cases.txt")):
        if len(texts) != 1:
            raise SystemExit("index_cases.txt:%d: one content text was expected" % number)
        write_seed(handle, "line%03d" % number, texts[0])
        count += 1
    if count == 0:
        raise SystemExit("index_cases.txt gave no seeds")


if __name__ == "__main__":
    main()

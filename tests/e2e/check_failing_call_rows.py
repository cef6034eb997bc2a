#!/usr/bin/env python3
"""Checks that every call the failing-calls build can fail or answer otherwise has a row in a table that runs it, and that every row names such a call."""
import os
import re
import sys

BUILD = "tests/e2e/failing_calls.cpp"

# The tables that run the failing-calls build: the file and the line that
# opens the test holding them. A row starts with its TLV_FAILING_CALL text,
# `{"Name,Other=5.1", ...`; the test ends at the next line that is "}".
TABLES = [
    ("tests/e2e/hostile_test.cpp", "TEST(FailingCalls, EndInTheirOutcome)"),
    ("tests/e2e/unattended_test.cpp", "TEST_F(Unseen, WhereTheCheckFailsTheBoxIsShown)"),
    ("tests/e2e/unattended_test.cpp", "TEST(SessionZero, SinceVistaTheBoxBecomesALine)"),
]

# GetProcAddress is replaced only as the way a looked-up function goes
# missing: it fails no call of its own, and the rows name the looked-up ones.
LOOKUP = "GetProcAddress"

ROW = re.compile(r'\{\s*"([^"]*)"\s*,')
OVERRIDE = re.compile(r"^static\s+\w+\s+WINAPI\s+(?:Failing|Other|Refusing)(\w+)\(", re.M)
DEFINE = re.compile(r"^#define\s+(\w+)\s+\w+\s*$", re.M)
# A call's name in the opening comment: a capital, small letters, and at
# least one more capital (GetVersion, ShellAboutA), never an underscore.
CALL_NAME = re.compile(r"^[A-Z][a-z]+[A-Z][A-Za-z0-9]*$")


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return f.read()


def build_calls(text):
    """(the names the opening comment gives, the names the file replaces or answers for)."""
    comment = []
    for line in text.splitlines():
        if not line.startswith("//"):
            break
        comment.append(line[2:])
    named = {word for word in re.findall(r"[A-Za-z0-9_]+", " ".join(comment)) if CALL_NAME.match(word)}
    replaced = set(OVERRIDE.findall(text)) | set(DEFINE.findall(text))
    return named, replaced


def table_rows(text, opening):
    """(line, TLV_FAILING_CALL text) of every row of the test that opens with the given line; None without it."""
    lines = text.splitlines()
    for start, line in enumerate(lines):
        if line.startswith(opening):
            break
    else:
        return None
    rows = []
    for number in range(start + 1, len(lines)):
        if lines[number] == "}":
            break
        rows += [(number + 1, match.group(1)) for match in ROW.finditer(lines[number])]
    return rows


def entry_names(failing):
    """The calls one TLV_FAILING_CALL text names: "A:2,B(),C=5.1" names A, B and C."""
    return [re.split(r"[:(=]", entry, maxsplit=1)[0] for entry in failing.split(",") if entry]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    build = sys.argv[2] if len(sys.argv) > 2 else BUILD
    named, replaced = build_calls(read(root, build))
    failures = []
    if LOOKUP not in replaced:
        failures.append(f"{build} no longer replaces {LOOKUP}; this check's LOOKUP says it does")
    for call in sorted(replaced - named - {LOOKUP}):
        failures.append(f"{build} replaces {call}, and its opening comment does not name it")
    rowed = {}
    for path, opening in TABLES:
        rows = table_rows(read(root, path), opening)
        if rows is None:
            failures.append(f"{path} has no test opening with \"{opening}\"")
            continue
        if not rows:
            failures.append(f"{path}: {opening} holds no row")
        for line, failing in rows:
            for call in entry_names(failing):
                rowed.setdefault(call, f"{path}:{line}")
                if call not in named:
                    failures.append(f"{path}:{line}: the row \"{failing}\" names {call}, "
                                    f"which the opening comment of {build} does not name")
    tables = ", ".join(opening for _, opening in TABLES)
    for call in sorted((named | replaced) - {LOOKUP}):
        if call not in rowed:
            failures.append(f"{call}: {build} can fail it, and no row runs it; add one to a table of {tables}")
    for failure in failures:
        print(f"FAIL: {failure}")
    if failures:
        return 1
    print(f"every call of {build} has its row: " + ", ".join(f"{call} ({rowed[call]})" for call in sorted(rowed)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the self-test kit README's lists of skipped tests against the skips in the kit's end-to-end program: each skip's reason opens with a key the README defines, and the lists "Skipped on Windows", "Skipped under Wine", the one for a writable Wine and the one for a desktop no one sees name exactly the tests whose skips carry the keys that apply there.

Usage: check_kit_skips.py SOURCE_DIR [README]   (README: another README.txt to check, for the check's own proofs)
"""
import glob
import re
import sys

# Which keys make a test skip in which list of the README. A test in the
# list must carry one of the keys; a test with one of the keys must be in the list.
LISTS = (  # README heading the list follows, keys, keys whose tests another list already names
    ("Skipped on Windows:", {"kit", "windows"}, set()),
    ("Skipped under Wine:", {"kit", "wine"}, set()),
    ("Skipped also under a Wine that lets this user write", {"writable"}, set()),
    ("Where no one sees the desktop", {"unseen"}, {"kit", "windows"}),
)
# Skips that depend on the machine at that moment: each the README names there must carry [here].
ANYWHERE = "Anywhere, also,"
KEYS = "Each reason opens with a key in brackets"


def block(readme, heading):
    """The indented lines after the paragraph that opens with heading, up to the next blank line: their first words."""
    lines = readme.splitlines()
    for start, line in enumerate(lines):
        if line.startswith(heading):
            break
    else:
        return None
    names = []
    for line in lines[start + 1:]:
        if not line.strip():
            if names:
                break
            continue
        if line.startswith("    "):
            names.append(line.split()[0])
        elif names:
            break
    return names


def sources_of_the_kit_program(source):
    """The .cpp files of sender_e2e_test, the kit's end-to-end program, as tests/CMakeLists.txt lists them."""
    text = open(f"{source}/tests/CMakeLists.txt").read()
    match = re.search(r"add_executable\(sender_e2e_test\s([^)]*)\)", text)
    if not match:
        return None
    files = [f"{source}/tests/{name}" for name in match.group(1).split() if name.endswith(".cpp")]
    # The macros their tests skip through stand in the headers beside them.
    folders = sorted({path.rsplit("/", 1)[0] for path in files})
    return sorted(glob.glob(f"{folder}/*.h") for folder in folders)[0] + files if folders else files


SKIP = re.compile(r"GTEST_SKIP\(\)")
KEY = re.compile(r'GTEST_SKIP\(\)\s*<<\s*"\[([a-z0-9-]+)\] ')


def scan(paths, failures):
    """The keys of each macro and each test: {macro: (keys, macros it uses)}, {test: (keys, macros it uses)}."""
    macros, tests = {}, {}
    for path in paths:
        lines = open(path).read().splitlines()
        owner = None    # (kind, name) of the macro or test the line is in
        for number, line in enumerate(lines, 1):
            define = re.match(r"#define (\w+)\(", line)
            test = re.match(r"TEST(?:_F|_P)?\((\w+),\s*(\w+)\)", line)
            if define:
                owner = ("macro", define.group(1))
                macros[owner[1]] = (set(), set())
            elif test:
                owner = ("test", f"{test.group(1)}.{test.group(2)}")
                tests[owner[1]] = (set(), set())
            if SKIP.search(line):
                where = f"{path.split('/tests/', 1)[-1]}:{number}"
                key = KEY.search(line)
                if owner is None:
                    failures.append(f"tests/{where}: a skip outside any test or macro, which this check cannot place")
                elif not key:
                    failures.append(f"tests/{where}: a skip whose reason does not open with a key, \"[kit] ...\"")
                else:
                    (macros if owner[0] == "macro" else tests)[owner[1]][0].add((key.group(1), f"tests/{where}"))
            if owner is not None:
                for used in re.findall(r"\b([A-Z][A-Z0-9_]+)\(\)", line):
                    (macros if owner[0] == "macro" else tests)[owner[1]][1].add(used)
            # A macro ends with its last continued line; a function at a closing brace in the first column.
            if owner is not None and ((owner[0] == "macro" and not line.rstrip().endswith("\\")) or
                                      (owner[0] == "test" and line.startswith("}"))):
                owner = None
    return macros, tests


def keys_of(entry, macros, seen=()):
    keys, used = entry
    found = {key for key, _ in keys}
    for name in used:
        if name in macros and name not in seen:
            found |= keys_of(macros[name], macros, seen + (name,))
    return found


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.splitlines()[-1], file=sys.stderr)
        return 2
    source = sys.argv[1]
    readme_path = sys.argv[2] if len(sys.argv) == 3 else f"{source}/tools/release/selftest/README.txt"
    readme = open(readme_path, encoding="utf-8").read().replace("\r\n", "\n")
    shown = readme_path if len(sys.argv) == 3 else "tools/release/selftest/README.txt"
    failures = []

    defined = block(readme, KEYS)
    if not defined:
        print(f"FAIL {shown} defines no skip keys (a list after \"{KEYS}\")")
        return 1
    defined = {name.strip("[]") for name in defined}
    paths = sources_of_the_kit_program(source)
    if not paths:
        print("FAIL tests/CMakeLists.txt names no sources of sender_e2e_test")
        return 1
    macros, tests = scan(paths, failures)
    for name, (keys, _) in list(macros.items()) + list(tests.items()):
        for key, where in sorted(keys):
            if key not in defined:
                failures.append(f"{where}: the key [{key}] of {name} is not one {shown} defines")
    keys = {test: keys_of(entry, macros) for test, entry in tests.items()}
    # selftest.bat's own skips (the 64-bit receiver, the mark of the web) write their keys themselves.
    batch = open(f"{source}/tools/release/selftest/selftest.bat", encoding="utf-8").read().splitlines()
    for number, line in enumerate(batch, 1):
        for key in re.findall(r"\[([a-z0-9-]+)\]", line) if "SKIPPED" in line or "key=" in line else ():
            if key not in defined:
                failures.append(f"tools/release/selftest/selftest.bat:{number}: the key [{key}] is not one {shown} defines")

    for heading, wanted, elsewhere in LISTS:
        named = block(readme, heading)
        if named is None:
            failures.append(f"{shown} has no list after \"{heading}\"")
            continue
        expected = sorted(test for test, found in keys.items() if found & wanted and not found & elsewhere)
        for test in sorted(set(expected) - set(named)):
            failures.append(f"{test} skips with [{', '.join(sorted(keys[test] & wanted))}], "
                            f"and {shown} does not name it after \"{heading}\"")
        for test in sorted(set(named) - set(expected)):
            found = keys.get(test)
            why = "no such test in the kit's program" if found is None else \
                f"its skips carry [{', '.join(sorted(found)) or 'no key'}], none of [{', '.join(sorted(wanted))}]"
            failures.append(f"{shown} names {test} after \"{heading}\": {why}")
        if not failures:
            print(f"ok   \"{heading}\": {len(named)} tests, each skipping with [{', '.join(sorted(wanted))}]")

    anywhere = block(readme, ANYWHERE)
    if anywhere is None:
        failures.append(f"{shown} has no list after \"{ANYWHERE}\"")
    else:
        for entry in anywhere:
            # File/Suite.Name/lineN, a case of the file's table, stands for Suite.Name.
            test = re.sub(r"^\w+/|/\w+$", "", entry)
            if "here" not in keys.get(test, set()):
                failures.append(f"{shown} names {entry} after \"{ANYWHERE}\", but {test} has no skip with [here]")
        if not failures:
            print(f"ok   \"{ANYWHERE}\": {len(anywhere)} entries, each a test with a skip [here]")

    for failure in failures:
        print(f"FAIL {failure}")
    if not failures:
        print(f"ok   every skip of the kit's program ({len(paths)} files) opens with one of the {len(defined)} keys {shown} defines")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

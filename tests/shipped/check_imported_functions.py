#!/usr/bin/env python3
"""Holds a build's imported functions, and the functions the program looks up at run time, to tests/shipped/imported_functions.txt.

Usage: check_imported_functions.py OBJDUMP EXE BUILD [LIST]

BUILD is the list's name for the build (i686 for the shipped file, x86_64);
LIST, tests/shipped/imported_functions.txt unless given. Fails, naming the
function and the list, for a function the file imports and the list does not
give to this build; a function the list gives to this build and the file no
longer imports (or imports from another DLL); an imported function first
exported by a Windows later than the oldest the list states. Fails, naming the
line, for a row with a version the list does not name or a DLL that
tests/e2e/dll_sets.txt does not let the program load. Fails while the names
sender/windows_calls.cpp passes to GetProcAddress (itself or through KernelCall) are not exactly the list's
lookups. An import table it cannot read fails, naming the file.
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
LIST = os.path.join(HERE, "imported_functions.txt")
DLL_TABLE = os.path.join(ROOT, "tests", "e2e", "dll_sets.txt")
SOURCE = os.path.join(ROOT, "sender", "windows_calls.cpp")
BUILDS = ("i686", "x86_64")

VERSION = re.compile(r"^(\d+)\.(\d+)(?:sp(\d+))?$")


def shown(path):
    """A path as the messages name it: from the checkout's root where it lies inside."""
    relative = os.path.relpath(path, ROOT)
    return path if relative.startswith("..") else relative


def number(text):
    """(major, minor, service pack) of "5.1" or "5.1sp1"; None for another form."""
    match = VERSION.match(text)
    return None if match is None else (int(match.group(1)), int(match.group(2)), int(match.group(3) or 0))


def read_list(path):
    """The list's statements and rows, and a failure for each line it cannot take."""
    failures, versions, rows = [], {}, []
    oldest = from_x86_64 = None
    name = shown(path)
    with open(path, encoding="utf-8") as f:
        lines = list(enumerate(f, 1))
    # The versions first: a row may name one defined below it.
    for line_number, line in lines:
        if line.startswith("version:"):
            fields = line.split(":", 1)[1].split()
            if len(fields) < 3 or number(fields[1]) is None:
                failures.append(f"{name}:{line_number}: a version is \"version: NAME MAJOR.MINOR[spN] WINDOWS NAME\"")
            else:
                versions[fields[0]] = number(fields[1])
    for line_number, line in lines:
        text = line.strip()
        if not text or text.startswith("#") or line.startswith("version:"):
            continue
        if line.startswith("oldest:"):
            match = re.match(r"^oldest: (\d+\.\d+) (Windows .+)$", text)
            if match is None or oldest is not None:
                failures.append(f"{name}:{line_number}: needs exactly one line \"oldest: MAJOR.MINOR Windows NAME\"")
            else:
                oldest = (number(match.group(1)), match.group(2))
            continue
        if line.startswith("x86_64 from:"):
            first = text.split(":", 1)[1].strip()
            if first not in versions:
                failures.append(f"{name}:{line_number}: \"{first}\" is not a version this list names")
            else:
                from_x86_64 = first
            continue
        fields = text.split(None, 5)
        if len(fields) < 6:
            failures.append(f"{name}:{line_number}: a row is \"FUNCTION DLL FIRST SOURCE TAKEN WHY\"")
            continue
        function, dll, first, source, taken, why = fields
        row = {"function": function, "dll": dll.lower(), "first": first, "source": source,
               "taken": taken.split(","), "line": line_number}
        if first not in versions:
            failures.append(f"{name}:{line_number}: {function}: first version \"{first}\" is not one this list "
                            f"names ({', '.join(versions)})")
        if source not in ("doc", "crt", "inferred"):
            failures.append(f"{name}:{line_number}: {function}: source \"{source}\" is not doc, crt or inferred")
        if row["taken"] != ["lookup"] and not set(row["taken"]) <= set(BUILDS):
            failures.append(f"{name}:{line_number}: {function}: taken \"{taken}\" is not lookup or builds of "
                            f"{', '.join(BUILDS)}")
        rows.append(row)
    if oldest is None:
        failures.append(f"{name}: no line \"oldest: MAJOR.MINOR Windows NAME\"")
    if from_x86_64 is None:
        failures.append(f"{name}: no line \"x86_64 from: VERSION\"")
    return failures, versions, oldest, from_x86_64, rows


def loadable_dlls():
    """The DLLs tests/e2e/dll_sets.txt lets the program import, and those it may load itself."""
    imports, own = set(), set()
    with open(DLL_TABLE) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line or ":" not in line:
                continue
            key, rest = line.split(":", 1)
            if key.strip() == "imports":
                imports = {dll.lower() for dll in rest.split()}
            elif key.strip() != "wow64":
                own |= {dll.lower() for dll in rest.partition("|")[0].split()}
    return imports, own


def imported(objdump, exe):
    """{function: DLL} of the file's import table, or None where it cannot be read."""
    try:
        result = subprocess.run([objdump, "-p", exe], capture_output=True, text=True)
    except OSError:
        return None
    if result.returncode != 0:
        return None
    functions, dll = {}, None
    for line in result.stdout.splitlines():
        match = re.match(r"^\s*DLL Name: (\S+)", line)
        if match:
            dll = match.group(1).lower()
            continue
        if dll is None:
            continue
        if not line.strip():
            if functions:
                dll = None
            continue
        # "vma  Hint/Ord  Member-Name": by name, or by ordinal alone.
        match = re.match(r"^\s+[0-9a-f]+\s+(\d+)\s+(\S+)", line)
        if match:
            functions[match.group(2)] = dll
        elif re.match(r"^\s+[0-9a-f]+\s+<none>\s+(\S+)", line) or re.match(r"^\s+[0-9a-f]+\s+(\d+)\s*$", line):
            functions["ordinal " + line.split()[-1]] = dll
    return functions or None


def looked_up():
    """The names sender/windows_calls.cpp passes to GetProcAddress, itself or through KernelCall, with their lines."""
    names = {}
    with open(SOURCE, encoding="utf-8") as f:
        for line_number, line in enumerate(f, 1):
            for name in re.findall(r'(?:GetProcAddress|KernelCall)\s*\([^;]*?"(\w+)"', line):
                names[name] = line_number
    return names


def check(objdump, exe, build, path):
    failures, versions, oldest, from_x86_64, rows = read_list(path)
    name = shown(path)
    imports, own = loadable_dlls()
    for row in rows:
        allowed = imports | own if row["taken"] == ["lookup"] else imports
        if row["dll"] not in allowed:
            failures.append(f"{name}:{row['line']}: {row['function']}: {row['dll']} is not a DLL "
                            f"{shown(DLL_TABLE)} lets the program "
                            f"{'load' if row['taken'] == ['lookup'] else 'import (its imports: line)'}")
    # The limit the build's imports are held to: the stated oldest; for the
    # 64-bit build, no earlier than the first 64-bit x86 Windows.
    limit = oldest[0] if oldest else None
    if limit is not None and build == "x86_64" and from_x86_64 in versions:
        limit = max(limit, versions[from_x86_64])
    functions = imported(objdump, exe)
    listed = {row["function"]: row for row in rows if build in row["taken"]}
    lookups = {row["function"]: row for row in rows if row["taken"] == ["lookup"]}
    if functions is None:
        # Never read as a file that imports nothing: one failure, and no comparison.
        failures.append(f"the import table of {exe} cannot be read ({objdump} -p)")
        functions, listed = {}, {}
    for function, dll in sorted(functions.items()):
        row = listed.get(function)
        if row is None:
            failures.append(f"{function} ({dll}) is imported by {exe} and has no row for {build} in {name}")
        elif row["dll"] != dll:
            failures.append(f"{function} is imported from {dll} by {exe}; {name}:{row['line']} says {row['dll']}")
    for function, row in sorted(listed.items()):
        if function not in functions:
            failures.append(f"{function} is listed for {build} in {name}:{row['line']} and {exe} no longer imports it")
        elif limit is not None and row["first"] in versions and versions[row["first"]] > limit:
            failures.append(f"{function} ({row['dll']}) first came with Windows {row['first']} "
                            f"({name}:{row['line']}), later than the oldest Windows the {build} build "
                            f"supports ({'.'.join(map(str, limit[:2]))}); look it up at run time instead, "
                            f"or change the oldest")
    source = looked_up()
    for function in sorted(set(source) - set(lookups)):
        failures.append(f"{function} is looked up at run time ({shown(SOURCE)}:{source[function]}) "
                        f"and has no lookup row in {name}")
    for function in sorted(set(lookups) - set(source)):
        failures.append(f"{function} is a lookup in {name}:{lookups[function]['line']} "
                        f"and {shown(SOURCE)} no longer looks it up")
    for failure in failures:
        print("FAIL:", failure)
    inferred = sorted(function for function, row in listed.items() if row["source"] == "inferred")
    if inferred:
        print(f"note: first versions inferred, not documented ({name}): {', '.join(inferred)}")
    print(f"{exe}: {len(functions)} imported functions of {len(listed)} listed for {build}, "
          f"{len(source)} looked up at run time; the oldest Windows: "
          f"{oldest[1] + ' (' + '.'.join(map(str, oldest[0][:2])) + ')' if oldest else 'none stated'}")
    return 1 if failures else 0


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[3] not in BUILDS:
        print("usage: check_imported_functions.py OBJDUMP EXE i686|x86_64 [LIST]")
        return 2
    return check(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) == 5 else LIST)


if __name__ == "__main__":
    sys.exit(main())

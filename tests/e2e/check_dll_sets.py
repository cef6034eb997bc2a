#!/usr/bin/env python3
"""Checks the DLLs one traced run of tlv_send loaded against the table of tests/e2e/dll_sets.txt.

Usage: check_dll_sets.py TABLE OUTCOME TRACE EXE

TRACE is Wine's trace of the run with +loaddll and the relay of the LoadLibrary
calls (tests/e2e/dll_search.sh makes it); EXE is the file that ran. Against
the table's row of OUTCOME: every DLL the process loaded is one of the imports,
of the program's own loads or of what Wine's DLLs may bring along (the 32-bit
and the 64-bit DLLs of Wine bring slightly different sets); every import was
loaded; and the DLLs the program's own code asked for by a LoadLibrary call are
exactly its own loads. Prints one line, "ok ..." or "FAIL ...", and exits non-zero on a failure.
"""
import os
import re
import struct
import sys

LOADED = re.compile(r'^[0-9a-f]+:trace:loaddll:\w+ Loaded L"((?:[^"\\]|\\.)*)" at ([0-9a-f]+)', re.M)
ASKED = re.compile(r'^[0-9a-f]+:Call KERNEL32\.LoadLibrary(?:Ex)?[AW]\((?:[0-9a-f]+ )?L?"((?:[^"\\]|\\.)*)".*\) '
                   r'ret=([0-9a-f]+)$', re.M)


def table(path):
    """The imports, the 32-bit extras, and for each outcome its own loads and Wine's."""
    rows = {}
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, rest = line.split(":", 1)
            own, _, wine = rest.partition("|")
            rows[name.strip()] = (set(own.split()), set(wine.split()))
    return rows


def leaf(path):
    return path.replace("\\\\", "\\").rsplit("\\", 1)[-1].lower()


def image(exe):
    """The machine and size in memory of a PE file."""
    with open(exe, "rb") as f:
        data = f.read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    machine = struct.unpack_from("<H", data, pe + 4)[0]
    size = struct.unpack_from("<I", data, pe + 24 + 56)[0]
    return machine, size


def check(rows, outcome, trace_text, exe):
    if outcome not in rows:
        return ["no row %r in the table" % outcome]
    machine, size = image(exe)
    imports = rows["imports"][0]
    own, wine = rows[outcome]
    if machine == 0x014C:
        wine = wine | rows["wow64"][0]
    name = os.path.basename(exe).lower()
    loaded, base = set(), None
    for match in LOADED.finditer(trace_text):
        dll = leaf(match.group(1))
        if dll == name:
            base = int(match.group(2), 16)
        else:
            loaded.add(dll)
    if base is None:
        return ["the trace holds no load of %s" % name]
    asked = {leaf(m.group(1)) for m in ASKED.finditer(trace_text) if base <= int(m.group(2), 16) < base + size}
    failures = []
    allowed = imports | own | wine
    if loaded - allowed:
        failures.append("loaded, and not in the table: %s" % " ".join(sorted(loaded - allowed)))
    if imports - loaded:
        failures.append("imported, and not loaded: %s" % " ".join(sorted(imports - loaded)))
    if asked != own:
        failures.append("the program's own LoadLibrary calls asked for %s, the table says %s" %
                        (" ".join(sorted(asked)) or "nothing", " ".join(sorted(own)) or "nothing"))
    return failures


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[2])
        return 2
    table_path, outcome, trace, exe = sys.argv[1:]
    with open(trace, encoding="utf-8", errors="replace") as f:
        failures = check(table(table_path), outcome, f.read(), exe)
    if failures:
        print("FAIL %s: the DLLs differ from tests/e2e/dll_sets.txt: %s" % (outcome, "; ".join(failures)))
        return 1
    print("ok   %s: the DLLs loaded are those of tests/e2e/dll_sets.txt" % outcome)
    return 0


if __name__ == "__main__":
    sys.exit(main())

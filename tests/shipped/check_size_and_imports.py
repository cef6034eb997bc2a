#!/usr/bin/env python3
"""Checks the shipped tlv_send.exe stays small and self-contained: its size and the DLLs it imports (with --imports-only, of any build)."""
import os
import re
import subprocess
import sys

# The file must not grow past 43 KiB, resources included, and must load
# nothing beyond what every command needs: KERNEL32, USER32 and the C runtime.
# SHELL32, for the about box alone, is loaded when that box is shown. The
# limit moves only by the file alignment's step of 512 bytes, with the reason
# in docs/development.md: the last step (47104 down to 44032) came with the
# writable data laid out after the import tables instead of in three padded
# sections of their own (cmake/section_layout_i686.ld).
# ARCHITECTURE.md states the limit too; this check holds it to this one.
MOST_BYTES = 44032
ARCHITECTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ARCHITECTURE.md")
# The DLLs it may import stand in the table of every DLL it loads.
DLL_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e", "dll_sets.txt")


def allowed_dlls():
    with open(DLL_TABLE) as f:
        for line in f:
            if line.startswith("imports:"):
                return {name.upper() for name in line.split(":", 1)[1].split()}
    return set()


def stated_limits():
    """A limit ARCHITECTURE.md states that is not MOST_BYTES, naming its line."""
    failures = []
    with open(ARCHITECTURE, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            for stated in re.findall(r"at most (\d+) bytes", line):
                if int(stated) != MOST_BYTES:
                    failures.append(f"ARCHITECTURE.md:{number} says at most {stated} bytes; "
                                    f"MOST_BYTES in {os.path.basename(__file__)} is {MOST_BYTES}")
    return failures


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--imports-only"):
        print("usage: check_size_and_imports.py <objdump> <tlv_send.exe> [--imports-only]")
        return 2
    objdump, exe = sys.argv[1], sys.argv[2]
    imports_only = len(sys.argv) == 4
    failures = []
    with open(exe, "rb") as f:
        size = len(f.read())
    if size > MOST_BYTES and not imports_only:
        failures.append(f"{size} bytes, more than {MOST_BYTES}")
    if not imports_only:
        failures += stated_limits()
    ALLOWED_DLLS = allowed_dlls()
    if not ALLOWED_DLLS:
        failures.append(f"no imports: line in {DLL_TABLE}")
    headers = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    dlls = {name.upper() for name in re.findall(r"DLL Name: (\S+)", headers)}
    if not dlls:
        failures.append("no import table found")
    for dll in sorted(dlls - ALLOWED_DLLS):
        failures.append(f"imports {dll}")
    for failure in failures:
        print("FAIL:", failure)
    if imports_only:
        print(f"{exe}: imports {', '.join(sorted(dlls))}")
    else:
        print(f"{exe}: {size} bytes of at most {MOST_BYTES}: headroom {MOST_BYTES - size} bytes, "
              f"imports {', '.join(sorted(dlls))}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

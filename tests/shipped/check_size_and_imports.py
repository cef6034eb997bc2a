#!/usr/bin/env python3
"""Checks the shipped tlv_send.exe stays small and self-contained: its size and the DLLs it imports."""
import re
import subprocess
import sys

# The file must not grow past 47 KiB, resources included, and must load
# nothing beyond what every command needs: KERNEL32, USER32 and the C runtime.
# SHELL32, for the about box alone, is loaded when that box is shown. The
# limit moves only by the file alignment's step of 512 bytes, with the reason
# in docs/development.md: the last step (47616 to 48128) paid for the
# imports that keep a box from waiting where no one can see it.
MOST_BYTES = 48128
ALLOWED_DLLS = {"KERNEL32.DLL", "USER32.DLL", "MSVCRT.DLL"}


def main():
    if len(sys.argv) != 3:
        print("usage: check_size_and_imports.py <objdump> <tlv_send.exe>")
        return 2
    objdump, exe = sys.argv[1], sys.argv[2]
    failures = []
    with open(exe, "rb") as f:
        size = len(f.read())
    if size > MOST_BYTES:
        failures.append(f"{size} bytes, more than {MOST_BYTES}")
    headers = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    dlls = {name.upper() for name in re.findall(r"DLL Name: (\S+)", headers)}
    if not dlls:
        failures.append("no import table found")
    for dll in sorted(dlls - ALLOWED_DLLS):
        failures.append(f"imports {dll}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{exe}: {size} bytes of at most {MOST_BYTES} ({MOST_BYTES - size} to spare), "
          f"imports {', '.join(sorted(dlls))}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

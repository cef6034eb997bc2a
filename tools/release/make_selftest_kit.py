#!/usr/bin/env python3
"""Writes the self-test kit of tlv_send: the shipped exe, the end-to-end test program as a 32-bit and a 64-bit build with what they read, the demo receiver, selftest.bat, unattended.bat, README.txt, LICENSE.txt and SHA256SUMS, the same bytes on every run."""
import argparse
import hashlib
import os
import struct
import sys

# The zip is written by the release package's own code, under the same rules:
# stored, sorted, fixed modes, every time stamp the commit's.
from make_package import (EXE_MODE, FILE_MODE, SIGNATURE_NOTE, SUMS, UNSIGNED_NOTE, fail, package_version, read,
                          signature_note, source_epoch, sums, unsigned_note, windows_text, write_zip, zip_time)

HERE = os.path.dirname(os.path.abspath(__file__))
KIT_FILES = os.path.join(HERE, "selftest")

# What the end-to-end tests read, at the places selftest.bat names them.
READ_BY_THE_TESTS = [
    ("docs/user-guide.md", "docs/user-guide.md"),
    ("docs/examples/night.bat", "docs/examples/night.bat"),
    ("tests/data/README.md", "tests/data/README.md"),
    # Beside the demo receiver, the player's publisher it is built with.
    ("protocol/tlv_publish.h", "protocol/tlv_publish.h"),
    ("protocol/tlv_publish.c", "protocol/tlv_publish.c"),
]
CASE_FILES_FOLDER = "tests/data"

MACHINES = {0x014C: "32-bit x86", 0x8664: "64-bit x86-64"}


def machine(data, path):
    """The machine a Windows program is built for, from its PE header."""
    if data[:2] != b"MZ" or len(data) < 0x40:
        fail("%s is not a Windows program" % path)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail("%s has no PE header" % path)
    return MACHINES.get(struct.unpack_from("<H", data, pe + 4)[0], "another machine")


def program(path, expected):
    data = read(path)
    found = machine(data, path)
    if found != expected:
        fail("%s is built for %s, not for %s" % (path, found, expected))
    return data


def kit_files(source, exe, e2e_32, e2e_64, receiver):
    """Name in the kit -> (bytes, mode), without SHA256SUMS."""
    files = {
        "tlv_send.exe": (program(exe, "32-bit x86"), EXE_MODE),
        "tlv_receiver.exe": (program(receiver, "32-bit x86"), EXE_MODE),
        "tests/end_to_end_32bit.exe": (program(e2e_32, "32-bit x86"), EXE_MODE),
        "tests/end_to_end_64bit.exe": (program(e2e_64, "64-bit x86-64"), EXE_MODE),
        # cmd reads a batch file's labels reliably only with CR LF endings.
        "selftest.bat": (windows_text(read(os.path.join(KIT_FILES, "selftest.bat"))), FILE_MODE),
        "tests/app_control.bat": (windows_text(read(os.path.join(KIT_FILES, "app_control.bat"))), FILE_MODE),
        # Run as administrator: the sender as a task that runs as SYSTEM, where no one sees a box.
        "unattended.bat": (windows_text(read(os.path.join(KIT_FILES, "unattended.bat"))), FILE_MODE),
        "README.txt": (windows_text(read(os.path.join(KIT_FILES, "README.txt"))), FILE_MODE),
        "LICENSE.txt": (windows_text(read(os.path.join(source, "LICENSE"))), FILE_MODE),
    }
    for name, source_name in READ_BY_THE_TESTS:
        files[name] = (read(os.path.join(source, *source_name.split("/"))), FILE_MODE)
    for name in sorted(os.listdir(os.path.join(source, CASE_FILES_FOLDER))):
        if name.endswith(".txt"):
            files[CASE_FILES_FOLDER + "/" + name] = (read(os.path.join(source, CASE_FILES_FOLDER, name)), FILE_MODE)
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--exe", required=True, help="the shipped 32-bit tlv_send.exe, packed as it is")
    parser.add_argument("--e2e-32", required=True, help="the end-to-end test program of the 32-bit Windows build")
    parser.add_argument("--e2e-64", required=True, help="the end-to-end test program of the 64-bit Windows build")
    parser.add_argument("--receiver", required=True, help="the demo receiver of the 32-bit Windows build")
    parser.add_argument("--out-dir", required=True, help="where the zip is written")
    parser.add_argument("--unsigned-sha256", help="for a signed --exe: the SHA-256 of the unsigned file it was made from")
    args = parser.parse_args()

    source = os.path.abspath(args.source)
    top = "tlv_send-%s-selftest" % package_version(source)
    files = kit_files(source, args.exe, args.e2e_32, args.e2e_64, args.receiver)
    if args.unsigned_sha256:
        files[SIGNATURE_NOTE] = (signature_note(args.unsigned_sha256), FILE_MODE)
    else:
        files[UNSIGNED_NOTE] = (unsigned_note(read(args.exe)), FILE_MODE)
    files[SUMS] = (sums(files), FILE_MODE)
    path = os.path.join(os.path.abspath(args.out_dir), top + ".zip")
    write_zip(path, top, files, zip_time(source_epoch(source)))
    print("self-test kit: " + path)
    print("self-test kit sha256: " + hashlib.sha256(read(path)).hexdigest())


if __name__ == "__main__":
    sys.exit(main())

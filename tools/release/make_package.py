#!/usr/bin/env python3
"""Writes the release zip of tlv_send: the shipped exe, the user's guide as README.txt, the licence as LICENSE.txt, the player's files and SHA256SUMS, the same bytes on every run."""
import argparse
import hashlib
import os
import re
import subprocess
import sys
import time
import zipfile

# Files copied byte for byte, at the same place in the package as in the source tree,
# so that the pages that point at one another still do. The case files are found by
# their pattern, so a new case file ships without an edit here.
PLAIN_FILES = [
    "docs/examples/night.bat",
    "docs/message-layout.md",
    "protocol/talvane_command.h",
    "protocol/tlv_publish.h",
    "protocol/tlv_publish.c",
    "tests/data/README.md",
]
CASE_FILES_FOLDER = "tests/data"
GUIDE = "docs/user-guide.md"
GUIDE_IN_PACKAGE = "README.txt"
LICENSE = "LICENSE"
LICENSE_IN_PACKAGE = "LICENSE.txt"
SUMS = "SHA256SUMS"

FILE_MODE = 0o644
EXE_MODE = 0o755
FOLDER_MODE = 0o755


def fail(message):
    sys.exit("make_package: " + message)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def package_version(source):
    """The first three numbers of TLV_SEND_VERSION_TEXT, the version the exe itself declares."""
    text = read(os.path.join(source, "resources", "version.h")).decode("ascii")
    match = re.search(r'^#define\s+TLV_SEND_VERSION_TEXT\s+"(\d+)\.(\d+)\.(\d+)\.(\d+)"', text, re.M)
    if not match:
        fail("no TLV_SEND_VERSION_TEXT \"N.N.N.N\" in resources/version.h")
    return ".".join(match.groups()[:3])


def source_epoch(source):
    """SOURCE_DATE_EPOCH when set, else the time of the checkout's last commit; never the clock."""
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if value is not None:
        if not value.isdigit():
            fail("SOURCE_DATE_EPOCH must be a whole number of seconds, not %r" % value)
        return int(value)
    try:
        top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"],
                             capture_output=True, text=True, check=True).stdout.strip()
        if os.path.realpath(top) != os.path.realpath(source):
            raise ValueError(top)
        stamp = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                               capture_output=True, text=True, check=True).stdout.strip()
        return int(stamp)
    except (OSError, subprocess.CalledProcessError, ValueError):
        fail("%s is not a git checkout with a commit: set SOURCE_DATE_EPOCH" % source)


def zip_time(epoch):
    # Zip times are local times without a zone and begin in 1980: take UTC, clamped to what fits.
    stamp = time.gmtime(epoch)[:6]
    return max((1980, 1, 1, 0, 0, 0), min(stamp, (2107, 12, 31, 23, 59, 58)))


def windows_text(data):
    """A plain text file as every Windows editor and cmd read it: CR LF line endings."""
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def guide_as_text(markdown):
    """The guide as a Windows text file: CRLF endings, and a UTF-8 mark so that every Notepad reads its − and ×."""
    text = markdown.decode("utf-8").replace("\r\n", "\n")
    return b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8")


def package_files(source, exe):
    """Name in the package → (bytes, mode), without SHA256SUMS."""
    files = {"tlv_send.exe": (read(exe), EXE_MODE),
             GUIDE_IN_PACKAGE: (guide_as_text(read(os.path.join(source, GUIDE))), FILE_MODE),
             LICENSE_IN_PACKAGE: (windows_text(read(os.path.join(source, LICENSE))), FILE_MODE)}
    names = list(PLAIN_FILES)
    names += [CASE_FILES_FOLDER + "/" + name
              for name in sorted(os.listdir(os.path.join(source, CASE_FILES_FOLDER)))
              if name.endswith(".txt")]
    for name in names:
        files[name] = (read(os.path.join(source, *name.split("/"))), FILE_MODE)
    return files


SIGNATURE_NOTE = "SIGNATURE.txt"


def signature_note(unsigned_sha256):
    """What a signed package says about its tlv_send.exe: the reproducible file it was made from, and how to check."""
    if not re.fullmatch(r"[0-9a-f]{64}", unsigned_sha256):
        fail("--unsigned-sha256 takes 64 lower-case hex digits, not %r" % unsigned_sha256)
    text = ("tlv_send.exe in this package carries an Authenticode signature.\n"
            "\n"
            "It was made from the unsigned tlv_send.exe with SHA-256\n"
            "%s\n"
            "which anyone can build again, byte for byte, from the sources of this version.\n"
            "Signing changed nothing in it but the CheckSum field of its optional header\n"
            "and the Certificate Table entry of its data directory, and appended the\n"
            "signature after zero padding to a multiple of 8 bytes. To check that, with\n"
            "Python 3 and the sources:\n"
            "\n"
            "    python3 tools/release/prove_signed.py tlv_send.exe %s\n"
            % (unsigned_sha256, unsigned_sha256))
    return windows_text(text.encode("ascii"))


UNSIGNED_NOTE = "UNSIGNED.txt"


def unsigned_note(exe):
    """What an unsigned package says about its tlv_send.exe, beside it, before Windows says it."""
    text = ("tlv_send.exe in this package is not signed.\n"
            "\n"
            "Its SHA-256 is\n"
            "%s\n"
            "and anyone can build it again, byte for byte, from the sources of this version.\n"
            "\n"
            "Windows that block unsigned programs refuse to start it: Smart App Control\n"
            "when it is on (Windows 11), application control policies (App Control for\n"
            "Business, AppLocker), and Windows in S mode. Unblocking the file does not\n"
            "change that. README.txt, \"Windows that block unknown programs\", says how to\n"
            "tell and what helps.\n"
            % hashlib.sha256(exe).hexdigest())
    return windows_text(text.encode("ascii"))


def sums(files):
    lines = ["%s  %s\n" % (hashlib.sha256(data).hexdigest(), name)
             for name, (data, _) in sorted(files.items())]
    return "".join(lines).encode("ascii")


def entry(name, mode, stamp, folder=False):
    info = zipfile.ZipInfo(name, stamp)
    info.create_system = 3                  # Unix, so that the modes below are read back
    info.create_version = info.extract_version = 20
    info.external_attr = ((0o040000 if folder else 0o100000) | mode) << 16 | (0x10 if folder else 0)
    # Stored, not deflated: the bytes then depend on the files alone, not on the zlib
    # of the machine that packs them; the package is some 100 KB either way.
    info.compress_type = zipfile.ZIP_STORED
    info.extra = b""
    info.comment = b""
    return info


def write_zip(path, top, files, stamp):
    entries = {top + "/": None}
    for name, content in files.items():
        parts = name.split("/")
        for depth in range(1, len(parts)):
            entries[top + "/" + "/".join(parts[:depth]) + "/"] = None
        entries[top + "/" + name] = content
    partial = path + ".partial"
    with zipfile.ZipFile(partial, "w", compression=zipfile.ZIP_STORED, allowZip64=False) as archive:
        for name in sorted(entries):
            content = entries[name]
            if content is None:
                archive.writestr(entry(name, FOLDER_MODE, stamp, folder=True), b"")
            else:
                data, mode = content
                archive.writestr(entry(name, mode, stamp), data)
    os.replace(partial, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--exe", required=True, help="the built tlv_send.exe, packed as it is")
    parser.add_argument("--out-dir", required=True, help="where the zip is written")
    parser.add_argument("--unsigned-sha256", help="for a signed --exe: the SHA-256 of the unsigned file it was made from")
    args = parser.parse_args()

    source = os.path.abspath(args.source)
    exe = read(args.exe)
    if exe[:2] != b"MZ":
        fail("%s is not a Windows program" % args.exe)
    top = "tlv_send-%s-win32" % package_version(source)
    files = package_files(source, args.exe)
    if args.unsigned_sha256:
        files[SIGNATURE_NOTE] = (signature_note(args.unsigned_sha256), FILE_MODE)
    else:
        files[UNSIGNED_NOTE] = (unsigned_note(exe), FILE_MODE)
    files[SUMS] = (sums(files), FILE_MODE)
    path = os.path.join(os.path.abspath(args.out_dir), top + ".zip")
    write_zip(path, top, files, zip_time(source_epoch(source)))
    print("release package: " + path)
    print("release package sha256: " + hashlib.sha256(read(path)).hexdigest())


if __name__ == "__main__":
    main()

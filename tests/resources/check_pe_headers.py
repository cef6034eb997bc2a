"""Checks the PE headers of the 32-bit tlv_send.exe: usage `check_pe_headers.py <exe>`, exit 0 when all hold.

The exe must be a 32-bit x86 GUI program that declares subsystem version 4.0,
so it starts on the oldest systems it is meant for and opens no console.
Plain struct parsing keeps this free of third-party modules.
"""

import struct
import sys

IMAGE_FILE_MACHINE_I386 = 0x014C
PE32_MAGIC = 0x010B
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2


def read_headers(data):
    """Returns the header fields that matter here, or raises ValueError."""
    if data[:2] != b"MZ":
        raise ValueError("no MZ signature")
    (pe_at,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_at:pe_at + 4] != b"PE\0\0":
        raise ValueError("no PE signature at 0x%X" % pe_at)
    machine, _, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe_at + 4)
    optional_at = pe_at + 24
    if optional_size < 70:
        raise ValueError("optional header of %d bytes is too short" % optional_size)
    (magic,) = struct.unpack_from("<H", data, optional_at)
    # Subsystem version and subsystem sit at the same offsets in PE32 and PE32+.
    sub_major, sub_minor = struct.unpack_from("<HH", data, optional_at + 48)
    (subsystem,) = struct.unpack_from("<H", data, optional_at + 68)
    return {
        "machine": machine,
        "optional header magic": magic,
        "subsystem": subsystem,
        "subsystem major version": sub_major,
        "subsystem minor version": sub_minor,
    }


EXPECTED = {
    "machine": IMAGE_FILE_MACHINE_I386,
    "optional header magic": PE32_MAGIC,
    "subsystem": IMAGE_SUBSYSTEM_WINDOWS_GUI,
    "subsystem major version": 4,
    "subsystem minor version": 0,
}


def main(argv):
    if len(argv) != 2:
        print("usage: check_pe_headers.py <tlv_send.exe>", file=sys.stderr)
        return 2
    path = argv[1]
    try:
        with open(path, "rb") as f:
            fields = read_headers(f.read())
    except (OSError, ValueError, struct.error) as e:
        print("FAIL: %s: %s" % (path, e))
        return 1
    failed = 0
    for name, want in EXPECTED.items():
        if fields[name] != want:
            print("FAIL: %s: %s is 0x%X, expected 0x%X" % (path, name, fields[name], want))
            failed += 1
    if failed:
        return 1
    print("%s: PE headers OK" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

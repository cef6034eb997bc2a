#!/usr/bin/env python3
"""Proves that a signed tlv_send.exe is an unsigned one plus its Authenticode signature, and nothing else.

Usage: prove_signed.py SIGNED_EXE [UNSIGNED_EXE | SHA256]

Signing a Windows program changes exactly these parts of the file, and no
other byte:
  - the optional header's CheckSum (4 bytes), recomputed over the signed file;
  - data directory entry 4, the Certificate Table (8 bytes: its file offset
    and size), which is zero in an unsigned file;
  - after the last byte of the unsigned file: zero bytes up to the next
    multiple of 8, then the signature itself (a WIN_CERTIFICATE holding a
    PKCS#7 SignedData), which ends the file.
The signature is stripped: the file is cut where the Certificate Table
begins, less the zero bytes before it, that entry is set back to zero and the
CheckSum computed again as the linker does. The result must be the unsigned
file byte for byte: its SHA-256 is compared with the unsigned file's, or the
SHA-256 given (the release's SIGNATURE.txt names it). Exit status 0 when they
are the same, 1 when not or when the file is not signed as described. With
no second argument the SHA-256 of the stripped file is printed (taking the
padding to be all the zero bytes before the signature).
"""
import hashlib
import re
import struct
import sys

CERTIFICATE_TABLE = 4
WIN_CERT_REVISION_2_0 = 0x0200
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002


class NotProven(Exception):
    pass


def layout(data):
    """The file offsets of the CheckSum field and of the Certificate Table entry."""
    if data[:2] != b"MZ":
        raise NotProven("no MZ signature")
    (pe_at,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_at:pe_at + 4] != b"PE\0\0":
        raise NotProven("no PE signature")
    optional_at = pe_at + 24
    (magic,) = struct.unpack_from("<H", data, optional_at)
    if magic not in (0x10B, 0x20B):
        raise NotProven("unknown optional header magic 0x%X" % magic)
    directories_at = optional_at + (96 if magic == 0x10B else 112)
    (count,) = struct.unpack_from("<I", data, directories_at - 4)
    if count <= CERTIFICATE_TABLE:
        raise NotProven("no Certificate Table entry in the data directory")
    return optional_at + 64, directories_at + 8 * CERTIFICATE_TABLE


def pe_checksum(data, checksum_at):
    """The image checksum: the file's 16-bit words summed with end-around carry, the field itself as 0, plus the length."""
    padded = bytes(data) + b"\0" * (len(data) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    for (word,) in struct.iter_unpack("<H", bytes(data[checksum_at:checksum_at + 4])):
        total -= word
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def strip_signature(signed):
    """The unsigned files SIGNED may have been made from: the same but for the padding's length."""
    checksum_at, entry_at = layout(signed)
    offset, size = struct.unpack_from("<II", signed, entry_at)
    if offset == 0 or size == 0:
        raise NotProven("the file carries no signature (its Certificate Table entry is empty)")
    if offset + size != len(signed):
        raise NotProven("the signature (offset %d, %d bytes) does not end the file (%d bytes): something follows it"
                        % (offset, size, len(signed)))
    if offset % 8:
        raise NotProven("the signature starts at %d, not at a multiple of 8" % offset)
    length, revision, kind = struct.unpack_from("<IHH", signed, offset)
    if revision != WIN_CERT_REVISION_2_0 or kind != WIN_CERT_TYPE_PKCS_SIGNED_DATA or not 8 < length <= size:
        raise NotProven("the Certificate Table holds no Authenticode signature (revision 0x%X, type 0x%X, length %d)"
                        % (revision, kind, length))
    # The padding is zero bytes, and so may be the unsigned file's own last
    # bytes: every cut that leaves only zeros between the file and the
    # signature is a candidate, the longest first.
    candidates = []
    for cut in range(offset, max(offset - 8, 0), -1):
        if any(signed[cut:offset]):
            break
        unsigned = bytearray(signed[:cut])
        struct.pack_into("<II", unsigned, entry_at, 0, 0)
        struct.pack_into("<I", unsigned, checksum_at, 0)
        struct.pack_into("<I", unsigned, checksum_at, pe_checksum(unsigned, checksum_at))
        candidates.append(bytes(unsigned))
    if not candidates:
        raise NotProven("the bytes between the file and its signature are not zero padding")
    return candidates


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        signed = f.read()
    try:
        candidates = strip_signature(signed)
    except (NotProven, struct.error) as e:
        print("NOT PROVEN: %s: %s" % (argv[1], e))
        return 1
    digests = [hashlib.sha256(unsigned).hexdigest() for unsigned in candidates]
    if len(argv) == 2:
        print("%s with its signature stripped: %d bytes, sha256 %s" % (argv[1], len(candidates[0]), digests[0]))
        return 0
    if re.fullmatch(r"[0-9a-fA-F]{64}", argv[2]):
        want, name = argv[2].lower(), "the unsigned file with sha256 " + argv[2].lower()
    else:
        with open(argv[2], "rb") as f:
            want, name = hashlib.sha256(f.read()).hexdigest(), argv[2]
    if want not in digests:
        print("NOT PROVEN: %s with its signature stripped (sha256 %s) is not %s"
              % (argv[1], " or ".join(digests), name))
        return 1
    print("PROVEN: %s is %s plus its signature, and nothing else" % (argv[1], name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

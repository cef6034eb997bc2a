"""Checks the PE headers of a tlv_send.exe build: usage `check_pe_headers.py OBJDUMP EXE 32|64`, exit 0 when all hold.

The exe must be a GUI program that declares subsystem version 4.0, so it
starts on the oldest systems it is meant for and opens no console; and it must
pass what Windows' binary analysers look for:

- ASLR can act: the image is marked relocatable and keeps its relocations;
  the 64-bit one also takes the high-entropy address space.
- Its data is never run (NX compatible), no section is both writable and
  executable, none is writable and shared between processes, and the import
  table lies in a section that cannot run.
- Terminal-server aware: Windows applies none of its compatibility shims.
- 32-bit only: "no SEH" is declared exactly when the code registers no
  structured exception handler of its own. On 32-bit x86 a handler is
  registered by writing a frame into the thread's exception list at fs:[0];
  the code is disassembled and no instruction may name fs:0, and the file
  may not import the C runtime's or the system's frame handlers.
- No manifest resource: the program asks for no execution level, so UAC
  file virtualization treats it as the player's developers expect.
- Every section is one that the loader, the C runtime's start-up or the
  program reads (SECTIONS_READ): a section that nothing reads, such as the
  runtime's DWARF unwind tables (.eh_frame) in a program that never unwinds,
  is only bytes to download. The sections follow each other in memory with no
  gap, as Windows' loader requires.

Plain struct parsing keeps this free of third-party modules.
"""

import re
import struct
import subprocess
import sys

MACHINE = {32: 0x014C, 64: 0x8664}
MAGIC = {32: 0x010B, 64: 0x020B}
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_FILE_RELOCS_STRIPPED = 0x0001

HIGH_ENTROPY_VA = 0x0020
DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
NO_SEH = 0x0400
TERMINAL_SERVER_AWARE = 0x8000

SCN_MEM_SHARED = 0x10000000
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000

DIRECTORY_IMPORT, DIRECTORY_RESOURCE, DIRECTORY_RELOCATIONS, DIRECTORY_IAT = 1, 2, 5, 12
RT_MANIFEST = 24

# The sections a build may carry, and who reads each. The header holds at most
# 8 letters of a name: the unwind tables show there as ".eh_fram".
SECTIONS_READ = {
    ".text": "the code",
    ".data": "the program's and the runtime's data",
    ".rdata": "constants and texts",
    ".bss": "zeroed data",
    ".idata": "the loader: the imports",
    ".CRT": "the C runtime's start-up: its constructors and TLS callbacks",
    ".tls": "the loader: thread-local storage",
    ".rsrc": "the icon and the version block",
    ".reloc": "the loader: relocations, for ASLR",
}
SECTIONS_READ_64 = {
    ".pdata": "Windows' stack unwinding on 64-bit (function table)",
    ".xdata": "Windows' stack unwinding on 64-bit (unwind codes)",
}

# Handlers a 32-bit image would name if it registered frames of its own.
FRAME_HANDLERS = ("_except_handler", "__CxxFrameHandler", "_EH_prolog", "__C_specific_handler")


def read_image(data):
    """The header fields, sections and data directories, or raises ValueError."""
    if data[:2] != b"MZ":
        raise ValueError("no MZ signature")
    (pe_at,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_at:pe_at + 4] != b"PE\0\0":
        raise ValueError("no PE signature at 0x%X" % pe_at)
    machine, section_count, _, _, _, optional_size, characteristics = struct.unpack_from("<HHIIIHH", data, pe_at + 4)
    optional_at = pe_at + 24
    if optional_size < 70:
        raise ValueError("optional header of %d bytes is too short" % optional_size)
    (magic,) = struct.unpack_from("<H", data, optional_at)
    (section_alignment,) = struct.unpack_from("<I", data, optional_at + 32)     # the same place in PE32 and PE32+
    # Subsystem version, subsystem and DLL characteristics sit at the same offsets in PE32 and PE32+.
    sub_major, sub_minor = struct.unpack_from("<HH", data, optional_at + 48)
    subsystem, dll_characteristics = struct.unpack_from("<HH", data, optional_at + 68)
    directories_at = optional_at + (96 if magic == MAGIC[32] else 112)
    (directory_count,) = struct.unpack_from("<I", data, directories_at - 4)
    directories = [struct.unpack_from("<II", data, directories_at + 8 * i) for i in range(directory_count)]
    sections = []
    for i in range(section_count):
        at = optional_at + optional_size + 40 * i
        name = data[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
        size, rva, _, raw_at = struct.unpack_from("<IIII", data, at + 8)
        (flags,) = struct.unpack_from("<I", data, at + 36)
        sections.append({"name": name, "rva": rva, "size": size, "raw": raw_at, "flags": flags})
    return {
        "machine": machine, "magic": magic, "characteristics": characteristics,
        "subsystem": subsystem, "subsystem version": (sub_major, sub_minor),
        "dll characteristics": dll_characteristics, "directories": directories, "sections": sections,
        "section alignment": section_alignment,
    }


def section_of(image, rva):
    for section in image["sections"]:
        if section["rva"] <= rva < section["rva"] + max(section["size"], 1):
            return section
    return None


def resource_types(data, image):
    """The type numbers at the root of the resource directory."""
    rva, size = image["directories"][DIRECTORY_RESOURCE]
    if size == 0:
        return []
    section = section_of(image, rva)
    root = section["raw"] + rva - section["rva"]
    named, numbered = struct.unpack_from("<HH", data, root + 12)
    return [struct.unpack_from("<I", data, root + 16 + 8 * i)[0] & 0xFFFF
            for i in range(named, named + numbered)]


def registers_frame_handlers(objdump, path):
    """The evidence that the code registers a structured exception handler, empty when it does not."""
    code = subprocess.run([objdump, "-d", path], capture_output=True, text=True, check=True).stdout
    evidence = [line.strip() for line in code.splitlines() if re.search(r"%fs:(0x0|0)\b(?!x)", line)]
    imports = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    evidence += ["imports " + name for name in re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\S+)$", imports, re.M)
                 if name.startswith(FRAME_HANDLERS)]
    return evidence


def check(objdump, path, bits):
    """The failures, each one line; empty when every rule holds."""
    with open(path, "rb") as f:
        data = f.read()
    image = read_image(data)
    failures = []

    def expect(name, got, want):
        if got != want:
            failures.append("%s is %s, expected %s" % (name, got, want))

    expect("machine", hex(image["machine"]), hex(MACHINE[bits]))
    expect("optional header magic", hex(image["magic"]), hex(MAGIC[bits]))
    expect("subsystem", image["subsystem"], IMAGE_SUBSYSTEM_WINDOWS_GUI)
    expect("subsystem version", image["subsystem version"], (4, 0))

    flags = image["dll characteristics"]
    required = {"DYNAMIC_BASE": DYNAMIC_BASE, "NX_COMPAT": NX_COMPAT, "TERMINAL_SERVER_AWARE": TERMINAL_SERVER_AWARE}
    if bits == 64:
        required["HIGH_ENTROPY_VA"] = HIGH_ENTROPY_VA
    for name, bit in required.items():
        if not flags & bit:
            failures.append("DLL characteristics 0x%04X lack %s" % (flags, name))
    if bits == 32:
        evidence = registers_frame_handlers(objdump, path)
        if evidence and flags & NO_SEH:
            failures.append("declares NO_SEH but registers an exception handler: " + "; ".join(evidence[:3]))
        if not evidence and not flags & NO_SEH:
            failures.append("registers no exception handler but DLL characteristics 0x%04X lack NO_SEH" % flags)

    if image["characteristics"] & IMAGE_FILE_RELOCS_STRIPPED:
        failures.append("relocations stripped: the image cannot be moved")
    if len(image["directories"]) <= DIRECTORY_RELOCATIONS or image["directories"][DIRECTORY_RELOCATIONS][1] == 0:
        failures.append("no base relocations: ASLR cannot move the image")
    read = dict(SECTIONS_READ, **(SECTIONS_READ_64 if bits == 64 else {}))
    for section in image["sections"]:
        if section["name"] not in read:
            failures.append("section %s is read by nothing in this program" % section["name"])
    alignment = image["section alignment"]
    for before, after in zip(image["sections"], image["sections"][1:]):
        end = before["rva"] + -(-max(before["size"], 1) // alignment) * alignment
        if after["rva"] != end:
            failures.append("section %s starts at 0x%X, not right after %s at 0x%X"
                            % (after["name"], after["rva"], before["name"], end))
    for section in image["sections"]:
        if section["flags"] & SCN_MEM_WRITE and section["flags"] & SCN_MEM_EXECUTE:
            failures.append("section %s is writable and executable" % section["name"])
        if section["flags"] & SCN_MEM_WRITE and section["flags"] & SCN_MEM_SHARED:
            failures.append("section %s is writable and shared" % section["name"])
    for name, index in (("import table", DIRECTORY_IMPORT), ("import address table", DIRECTORY_IAT)):
        rva, size = image["directories"][index]
        section = section_of(image, rva) if size else None
        if section is None:
            failures.append("no %s" % name)
        elif section["flags"] & SCN_MEM_EXECUTE:
            failures.append("the %s is in section %s, which is executable" % (name, section["name"]))
    if RT_MANIFEST in resource_types(data, image):
        failures.append("has a manifest resource (type 24)")
    return failures, flags


def main(argv):
    if len(argv) != 4 or argv[3] not in ("32", "64"):
        print("usage: check_pe_headers.py OBJDUMP EXE 32|64", file=sys.stderr)
        return 2
    objdump, path, bits = argv[1], argv[2], int(argv[3])
    try:
        failures, flags = check(objdump, path, bits)
    except (OSError, ValueError, struct.error, subprocess.CalledProcessError) as e:
        print("FAIL: %s: %s" % (path, e))
        return 1
    for failure in failures:
        print("FAIL: %s: %s" % (path, failure))
    if failures:
        return 1
    print("%s: PE headers OK (%d-bit, DLL characteristics 0x%04X)" % (path, bits, flags))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

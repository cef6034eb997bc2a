"""Checks the PE headers of a tlv_send.exe build: usage `check_pe_headers.py OBJDUMP EXE 32|64 [LINK_MAP]`, exit 0 when all hold.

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
- What the oldest Windows' loader checks before it runs a byte: the file
  and section alignments, each section's raw data aligned and inside the
  file, the image and header sizes, and every data directory inside one
  section.
- The import directory walks: each descriptor names a DLL, its lookup
  table and address table resolve to names inside the file, the address
  table lies in the IAT directory, and a null descriptor ends the list
  inside the directory.
- The TLS directory holds: its template lies in one section, its index
  slot in a writable one (the loader writes it), and its callback array
  ends with a null entry, every callback pointing into the code.
- With the link's map (LINK_MAP, the linker's -Map file of the same link),
  the C runtime's tables of initializers and TLS callbacks (.CRT) keep
  their order: each group's first marker (__xc_a, __xi_a, __xl_a, __xd_a)
  comes before its last (__xc_z, ...), both hold null, every entry of the
  group lies between them and points into the code or is null, and the TLS
  directory's callbacks are the runtime's table after __xl_a. The start-up
  runs each table from its first marker to its last: an entry outside them
  never runs. The program's own linker script (cmake/section_layout_*.ld)
  lays these out; this reads what it made.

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

DIRECTORY_IMPORT, DIRECTORY_RESOURCE, DIRECTORY_SECURITY, DIRECTORY_RELOCATIONS, DIRECTORY_TLS, DIRECTORY_IAT = \
    1, 2, 4, 5, 9, 12
SCN_CNT_CODE = 0x00000020
# The groups of the C runtime's start-up tables, each between its markers
# __NAME_a and __NAME_z: constructors, initializers, TLS callbacks, dynamic
# TLS initializers. The first three are in every build of the program.
CRT_GROUPS = ("xc", "xi", "xl", "xd")
CRT_GROUPS_REQUIRED = ("xc", "xi", "xl")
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
    section_alignment, file_alignment = struct.unpack_from("<II", data, optional_at + 32)     # the same place in PE32 and PE32+
    image_size, header_size = struct.unpack_from("<II", data, optional_at + 56)
    if magic == MAGIC[32]:
        (image_base,) = struct.unpack_from("<I", data, optional_at + 28)
    else:
        (image_base,) = struct.unpack_from("<Q", data, optional_at + 24)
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
        size, rva, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
        (flags,) = struct.unpack_from("<I", data, at + 36)
        sections.append({"name": name, "rva": rva, "size": size, "raw": raw_at, "raw size": raw_size,
                         "flags": flags})
    return {
        "machine": machine, "magic": magic, "characteristics": characteristics,
        "subsystem": subsystem, "subsystem version": (sub_major, sub_minor),
        "dll characteristics": dll_characteristics, "directories": directories, "sections": sections,
        "section alignment": section_alignment, "file alignment": file_alignment,
        "image size": image_size, "header size": header_size, "image base": image_base,
        "pointer size": 4 if magic == MAGIC[32] else 8,
    }


def section_of(image, rva):
    for section in image["sections"]:
        if section["rva"] <= rva < section["rva"] + max(section["size"], 1):
            return section
    return None


def mapped(data, image, rva, count):
    """The count bytes at rva as the loader maps them, or None where they leave their section."""
    section = section_of(image, rva)
    if section is None or rva + count > section["rva"] + max(section["size"], 1):
        return None
    offset = rva - section["rva"]
    raw = data[section["raw"] + offset:section["raw"] + min(offset + count, section["raw size"])]
    return raw + b"\0" * (count - len(raw))     # past its raw data a section is zero-filled


def pointer_at(data, image, rva):
    found = mapped(data, image, rva, image["pointer size"])
    return None if found is None else int.from_bytes(found, "little")


def name_at(data, image, rva, longest=512):
    """The printable ASCII text ending in a null at rva, or None."""
    section = section_of(image, rva)
    if section is None:
        return None
    found = mapped(data, image, rva, min(longest, section["rva"] + max(section["size"], 1) - rva))
    if found is None or b"\0" not in found:
        return None
    text = found[:found.index(b"\0")]
    if not text or any(c < 0x20 or c > 0x7E for c in text):
        return None
    return text.decode("ascii")


def in_code(image, rva):
    section = section_of(image, rva)
    return section is not None and bool(section["flags"] & (SCN_MEM_EXECUTE | SCN_CNT_CODE))


def loader_layout_failures(data, image):
    """What Windows' loader, XP's included, refuses before it runs a byte of the image."""
    failures = []
    file_alignment, alignment = image["file alignment"], image["section alignment"]
    if file_alignment & (file_alignment - 1) or not 512 <= file_alignment <= 0x10000:
        failures.append("file alignment 0x%X is not a power of two from 512 to 64 KiB" % file_alignment)
    if alignment < 0x1000 and alignment != file_alignment:
        failures.append("section alignment 0x%X is below the page size and differs from the file's 0x%X"
                        % (alignment, file_alignment))
    if image["header size"] % file_alignment or (image["sections"] and
                                                 image["header size"] > min(s["raw"] or len(data)
                                                                            for s in image["sections"])):
        failures.append("header size 0x%X is not a multiple of the file alignment ahead of every section"
                        % image["header size"])
    for section in image["sections"]:
        if section["rva"] % alignment:
            failures.append("section %s starts at 0x%X, not on the section alignment 0x%X"
                            % (section["name"], section["rva"], alignment))
        if section["raw size"] and (section["raw"] % file_alignment or section["raw size"] % file_alignment):
            failures.append("section %s's raw data (0x%X bytes at 0x%X) is not on the file alignment 0x%X"
                            % (section["name"], section["raw size"], section["raw"], file_alignment))
        if section["raw"] + section["raw size"] > len(data):
            failures.append("section %s's raw data ends at 0x%X, past the file's end 0x%X"
                            % (section["name"], section["raw"] + section["raw size"], len(data)))
    if image["sections"]:
        last = image["sections"][-1]
        end = last["rva"] + -(-max(last["size"], 1) // alignment) * alignment
        if image["image size"] != end:
            failures.append("image size 0x%X, but the last section ends at 0x%X" % (image["image size"], end))
    for index, (rva, size) in enumerate(image["directories"]):
        if size == 0 or index == DIRECTORY_SECURITY:     # the signature's directory is a file offset
            continue
        section = section_of(image, rva)
        if section is None or rva + size > section["rva"] + max(section["size"], 1):
            failures.append("data directory %d (0x%X bytes at 0x%X) does not lie inside one section"
                            % (index, size, rva))
    return failures


def import_failures(data, image):
    """The import directory as the loader walks it; also returns the DLLs it names."""
    failures, dlls = [], []
    rva, size = image["directories"][DIRECTORY_IMPORT]
    if size == 0:
        return failures, dlls     # "no import table" says it
    iat_rva, iat_size = image["directories"][DIRECTORY_IAT] if len(image["directories"]) > DIRECTORY_IAT else (0, 0)
    width = image["pointer size"]
    ordinal_flag = 1 << (8 * width - 1)
    for index in range(size // 20 + 1):
        at = rva + 20 * index
        descriptor = mapped(data, image, at, 20) if 20 * (index + 1) <= size else None
        if descriptor is None:
            failures.append("the import directory (0x%X bytes at 0x%X) ends before its null descriptor" % (size, rva))
            break
        lookup, _, _, name_rva, address = struct.unpack("<5I", descriptor)
        if not any(descriptor):
            break
        dll = name_at(data, image, name_rva)
        if dll is None:
            failures.append("import descriptor %d at 0x%X names no DLL (name at 0x%X)" % (index, at, name_rva))
            continue
        dlls.append(dll)
        if iat_size and not iat_rva <= address < iat_rva + iat_size:
            failures.append("%s's address table at 0x%X is outside the IAT directory (0x%X bytes at 0x%X)"
                            % (dll, address, iat_size, iat_rva))
        table = lookup or address
        for entry_index in range(4096):
            entry = pointer_at(data, image, table + width * entry_index)
            if entry is None:
                failures.append("%s's lookup table at 0x%X runs out of its section without a null entry" % (dll, table))
                break
            if entry == 0:
                if entry_index == 0:
                    failures.append("%s imports nothing" % dll)
                break
            if not entry & ordinal_flag and name_at(data, image, entry + 2) is None:
                failures.append("%s's import %d names no function (hint and name at 0x%X)" % (dll, entry_index, entry))
    if not dlls and not failures:
        failures.append("the import directory names no DLL")
    return failures, dlls


def tls_failures(data, image):
    """The TLS directory as the loader reads it; also returns its callback array's RVA, None without one."""
    failures, callbacks = [], []
    if len(image["directories"]) <= DIRECTORY_TLS or image["directories"][DIRECTORY_TLS][1] == 0:
        return ["no TLS directory: the C runtime's TLS callbacks would never run"], None
    rva, _ = image["directories"][DIRECTORY_TLS]
    width, base = image["pointer size"], image["image base"]
    fields = mapped(data, image, rva, 4 * width)
    if fields is None:
        return ["the TLS directory at 0x%X leaves its section" % rva], None
    start, end, index, array = (int.from_bytes(fields[i * width:(i + 1) * width], "little") - base for i in range(4))
    section = section_of(image, start)
    if end < start or section is None or end > section["rva"] + max(section["size"], 1):
        failures.append("the TLS template 0x%X..0x%X does not lie in one section" % (start + base, end + base))
    index_section = section_of(image, index)
    if index_section is None or not index_section["flags"] & SCN_MEM_WRITE:
        failures.append("the TLS index slot at 0x%X is not in a writable section; the loader writes it" % (index + base))
    for number in range(1024):
        callback = pointer_at(data, image, array + width * number)
        if callback is None:
            failures.append("the TLS callback array at 0x%X leaves its section without a null entry" % (array + base))
            break
        if callback == 0:
            break
        if not in_code(image, callback - base):
            failures.append("TLS callback %d, 0x%X, does not point into the code" % (number, callback))
        callbacks.append(callback - base)
    if not callbacks and not failures:
        failures.append("the TLS callback array at 0x%X is empty: the C runtime's TLS callbacks would never run"
                        % (array + base))
    return failures, array


def link_map_entries(path):
    """The .CRT markers (name: address) and .CRT input sections (name, address, size) of a link map."""
    markers, sections = {}, []
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("Linker script and memory map", 1)[-1].splitlines()
    pending = None
    for line in lines:
        marker = re.match(r"^\s+0x([0-9a-f]+)\s+_?(__x[a-z]_[az])$", line)
        if marker:
            markers[marker.group(2)] = int(marker.group(1), 16)
            continue
        placed = re.match(r"^ (\.CRT\$X\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s", line)
        if placed:
            sections.append((placed.group(1), int(placed.group(2), 16), int(placed.group(3), 16)))
            pending = None
            continue
        if pending:
            placed = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s", line)
            if placed:
                sections.append((pending, int(placed.group(1), 16), int(placed.group(2), 16)))
        named = re.match(r"^ (\.CRT\$X\S*)$", line)
        pending = named.group(1) if named else None
    return markers, sections


def crt_table_failures(data, image, map_path, tls_array):
    """The C runtime's start-up tables, found through the link's map, still in their order in the file."""
    failures = []
    markers, sections = link_map_entries(map_path)
    base, width = image["image base"], image["pointer size"]
    for group in CRT_GROUPS:
        first, last = markers.get("__%s_a" % group), markers.get("__%s_z" % group)
        if first is None or last is None:
            if group in CRT_GROUPS_REQUIRED:
                failures.append("the link map %s names no __%s_a or __%s_z" % (map_path, group, group))
            continue
        if last <= first:
            failures.append("__%s_z (0x%X) comes before __%s_a (0x%X): the start-up would run none of the table"
                            % (group, last, group, first))
            continue
        for name, address, size in sections:
            if name[5:7].lower() == group and size and not first <= address <= last:
                failures.append("%s at 0x%X lies outside __%s_a..__%s_z (0x%X..0x%X): the start-up would not run it"
                                % (name, address, group, group, first, last))
        for marker, address in (("__%s_a" % group, first), ("__%s_z" % group, last)):
            value = pointer_at(data, image, address - base)
            if value != 0:
                failures.append("%s at 0x%X holds %s, not the null marker"
                                % (marker, address, "nothing mapped" if value is None else "0x%X" % value))
        for address in range(first + width, last, width):
            value = pointer_at(data, image, address - base)
            if value is None or (value != 0 and not in_code(image, value - base)):
                failures.append("the entry at 0x%X between __%s_a and __%s_z points to %s, not into the code"
                                % (address, group, group, "nothing" if value is None else "0x%X" % value))
        if group == "xl" and tls_array is not None and tls_array != first + width - base:
            failures.append("the TLS directory's callbacks at 0x%X are not the runtime's table after __xl_a (0x%X)"
                            % (tls_array + base, first))
    return failures


def resource_types(data, image):
    """The type numbers at the root of the resource directory."""
    rva, size = image["directories"][DIRECTORY_RESOURCE]
    if size == 0:
        return []
    section = section_of(image, rva)
    if section is None:
        return []     # the data directories' check names it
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


def check(objdump, path, bits, map_path=None):
    """The failures, each one line, and what was read; no failures when every rule holds."""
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
    failures += loader_layout_failures(data, image)
    found, dlls = import_failures(data, image)
    failures += found
    found, tls_array = tls_failures(data, image)
    failures += found
    if map_path is not None:
        failures += crt_table_failures(data, image, map_path, tls_array)
    read = "imports %s; TLS directory; %s" % (", ".join(dlls) or "nothing",
                                              "start-up tables as the link map places them" if map_path
                                              else "no link map: start-up tables not read")
    return failures, flags, read


def main(argv):
    if len(argv) not in (4, 5) or argv[3] not in ("32", "64"):
        print("usage: check_pe_headers.py OBJDUMP EXE 32|64 [LINK_MAP]", file=sys.stderr)
        return 2
    objdump, path, bits = argv[1], argv[2], int(argv[3])
    map_path = argv[4] if len(argv) == 5 else None
    try:
        failures, flags, read = check(objdump, path, bits, map_path)
    except (OSError, ValueError, struct.error, subprocess.CalledProcessError) as e:
        print("FAIL: %s: %s" % (path, e))
        return 1
    for failure in failures:
        print("FAIL: %s: %s" % (path, failure))
    if failures:
        return 1
    print("%s: PE headers OK (%d-bit, DLL characteristics 0x%04X; %s)" % (path, bits, flags, read))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

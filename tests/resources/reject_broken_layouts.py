"""Shows that check_pe_headers.py rejects a broken layout: usage `reject_broken_layouts.py OBJDUMP EXE 32|64 LINK_MAP SCRATCH`, exit 0 when it does.

Each row copies the built file (and, where the row changes it, the link's
map) into SCRATCH, breaks one thing the loader or the C runtime's start-up
reads (the TLS directory, the import directory, the start-up tables, an
alignment), and expects the check to name it. The first row changes
nothing and expects no failure, so a check that fails everything proves
nothing either. A failing row names itself, what it expected and what the
check said.
"""

import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_pe_headers as pe  # noqa: E402


class Layout:
    """The built file's bytes, with the places a row changes."""

    def __init__(self, data, map_path):
        self.data = bytearray(data)
        self.image = pe.read_image(bytes(data))
        (pe_at,) = struct.unpack_from("<I", data, 0x3C)
        self.optional_at = pe_at + 24
        self.width = self.image["pointer size"]
        self.directories_at = self.optional_at + (96 if self.width == 4 else 112)
        self.markers, _ = pe.link_map_entries(map_path)
        self.base = self.image["image base"]
        with open(map_path, encoding="utf-8", errors="replace") as f:
            self.map_text = f.read()

    def move_marker(self, name, distance):
        """The link map saying that a start-up marker lies distance bytes on."""
        address = self.markers[name]
        line = re.compile(r"^(\s+)0x0*%x(\s+_?%s)$" % (address, name), re.M)
        self.map_text, count = line.subn(lambda m: "%s0x%08x%s" % (m.group(1), address + distance, m.group(2)),
                                         self.map_text)
        assert count == 1, "the map names %s %d times" % (name, count)

    def offset(self, rva):
        section = pe.section_of(self.image, rva)
        return section["raw"] + rva - section["rva"]

    def directory(self, index):
        return struct.unpack_from("<II", self.data, self.directories_at + 8 * index)

    def set_directory(self, index, rva, size):
        struct.pack_into("<II", self.data, self.directories_at + 8 * index, rva, size)

    def pointer(self, rva):
        return int.from_bytes(self.data[self.offset(rva):self.offset(rva) + self.width], "little")

    def set_pointer(self, rva, value):
        self.data[self.offset(rva):self.offset(rva) + self.width] = value.to_bytes(self.width, "little")

    def tls_field(self, number):     # 0 template start, 1 template end, 2 index slot, 3 callback array
        return self.directory(pe.DIRECTORY_TLS)[0] + number * self.width

    def marker(self, name):
        return self.markers[name] - self.base


def tls_directory_va(layout):
    return layout.base + layout.directory(pe.DIRECTORY_TLS)[0]     # read-only data, never code


def first_callback_va(layout):
    return layout.pointer(layout.pointer(layout.tls_field(3)) - layout.base)


def move_rsrc_off_alignment(layout):
    """.rsrc's virtual address half a page on; the section headers follow the optional header."""
    headers_at = layout.optional_at + struct.unpack_from("<H", layout.data, layout.optional_at - 4)[0]
    for number, section in enumerate(layout.image["sections"]):
        if section["name"] == ".rsrc":
            struct.pack_into("<I", layout.data, headers_at + 40 * number + 12, section["rva"] + 0x200)


ROWS = [
    ("untouched", lambda layout: None, None),
    ("TLS directory lost",
     lambda layout: layout.set_directory(pe.DIRECTORY_TLS, 0, 0),
     "no TLS directory"),
    ("TLS callback pointing into data",
     lambda layout: layout.set_pointer(layout.pointer(layout.tls_field(3)) - layout.base, tls_directory_va(layout)),
     "TLS callback 0, 0x%X, does not point into the code"),
    ("TLS index slot in read-only data",
     lambda layout: layout.set_pointer(layout.tls_field(2), tls_directory_va(layout)),
     "TLS index slot at 0x%X is not in a writable section"),
    ("TLS template across sections",
     lambda layout: layout.set_pointer(layout.tls_field(1), layout.pointer(layout.tls_field(0)) + 0x10000),
     "does not lie in one section"),
    ("TLS callbacks beside the runtime's table",
     lambda layout: layout.set_pointer(layout.tls_field(3), layout.markers["__xl_a"] + 2 * layout.width),
     "are not the runtime's table after __xl_a"),
    ("import descriptor without its name",
     lambda layout: struct.pack_into("<I", layout.data, layout.offset(layout.directory(pe.DIRECTORY_IMPORT)[0]) + 12,
                                     0x7FFFFFF0),
     "import descriptor 0 at 0x%X names no DLL"),
    ("import directory without its null descriptor",
     lambda layout: layout.set_directory(pe.DIRECTORY_IMPORT, layout.directory(pe.DIRECTORY_IMPORT)[0], 20),
     "ends before its null descriptor"),
    ("address tables outside the IAT directory",
     lambda layout: layout.set_directory(pe.DIRECTORY_IAT, layout.directory(pe.DIRECTORY_IAT)[0], layout.width),
     "is outside the IAT directory"),
    ("file alignment of no power of two",
     lambda layout: struct.pack_into("<I", layout.data, layout.optional_at + 36, 0x300),
     "file alignment 0x300 is not a power of two"),
    ("image size past the last section",
     lambda layout: struct.pack_into("<I", layout.data, layout.optional_at + 56, layout.image["image size"] + 0x1000),
     "but the last section ends at"),
    ("section off the section alignment", move_rsrc_off_alignment, "not on the section alignment"),
    ("resource directory leaving its section",
     lambda layout: layout.set_directory(pe.DIRECTORY_RESOURCE, layout.directory(pe.DIRECTORY_RESOURCE)[0], 0x100000),
     "data directory 2 (0x100000 bytes"),
    ("initializers' last marker not null",
     lambda layout: layout.set_pointer(layout.marker("__xi_z"), first_callback_va(layout)),
     "__xi_z at 0x%X holds 0x%X, not the null marker"),
    ("initializer outside its markers",
     lambda layout: layout.move_marker("__xi_a", layout.width),
     "lies outside __xi_a..__xi_z"),
    ("initializer pointing into data",
     lambda layout: layout.set_pointer(layout.marker("__xi_a") + layout.width, tls_directory_va(layout)),
     "between __xi_a and __xi_z points to 0x%X, not into the code"),
]


def expected_text(row, original):
    """The row's expected message with the addresses it names filled in from the untouched file."""
    name, _, expected = row
    if expected is None or "%" not in expected:
        return expected
    values = {
        "TLS callback pointing into data": (tls_directory_va(original),),
        "TLS index slot in read-only data": (tls_directory_va(original),),
        "import descriptor without its name": (original.directory(pe.DIRECTORY_IMPORT)[0],),
        "initializers' last marker not null": (original.markers["__xi_z"], first_callback_va(original)),
        "initializer pointing into data": (tls_directory_va(original),),
    }[name]
    return expected % values


def main(argv):
    if len(argv) != 6 or argv[3] not in ("32", "64"):
        print("usage: reject_broken_layouts.py OBJDUMP EXE 32|64 LINK_MAP SCRATCH", file=sys.stderr)
        return 2
    objdump, path, bits, map_path, scratch = argv[1], argv[2], int(argv[3]), argv[4], argv[5]
    os.makedirs(scratch, exist_ok=True)
    with open(path, "rb") as f:
        data = f.read()
    original = Layout(data, map_path)
    wrong = []
    for row in ROWS:
        name = row[0]
        layout = Layout(data, map_path)
        try:
            row[1](layout)
        except (KeyError, StopIteration, AssertionError, struct.error) as e:
            wrong.append("row '%s': could not break the file as the row says (%r)" % (name, e))
            continue
        broken = os.path.join(scratch, name.replace(" ", "_").replace("'", "") + ".exe")
        with open(broken, "wb") as f:
            f.write(layout.data)
        broken_map = map_path
        if layout.map_text != original.map_text:
            broken_map = broken[:-len(".exe")] + ".map"
            with open(broken_map, "w", encoding="utf-8") as f:
                f.write(layout.map_text)
        try:
            failures = pe.check(objdump, broken, bits, broken_map)[0]
        except (ValueError, struct.error) as e:
            failures = ["unreadable: %s" % e]
        expected = expected_text(row, original)
        if expected is None and failures:
            wrong.append("row '%s': expected no failure, the check said: %s" % (name, "; ".join(failures)))
        elif expected is not None and not any(expected in failure for failure in failures):
            wrong.append("row '%s': expected a failure saying '%s', the check said: %s"
                         % (name, expected, "; ".join(failures) or "nothing"))
    for line in wrong:
        print("FAIL:", line)
    if wrong:
        return 1
    print("%s: check_pe_headers.py named each of %d broken layouts, and passed the untouched file"
          % (path, len(ROWS) - 1))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

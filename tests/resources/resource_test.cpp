// Checks the resources linked into a tlv_send.exe: usage `resource_test <path-to-exe>`, exit 0 when all hold.
//
// Built for x86_64 and run under Wine; the exe under test may be the i686 build,
// so it is only ever mapped as a data file, never run.  Each failed check prints
// one "FAIL:" line and the program carries on, so one run shows every problem.

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Every failed check adds one here through fail; check_image compares it before and after its
// header checks, and main returns 1 whenever it ends above zero.
int failures = 0;

// Prints one "FAIL: " line to stdout with the message formatted printf-style and a newline, then
// counts it; the caller never stops, so one run reports every problem.
void fail(const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    std::fputs("FAIL: ", stdout);
    std::vfprintf(stdout, fmt, args);
    std::fputc('\n', stdout);
    va_end(args);
    ++failures;
}

// Compares one numeric field and names it in the failure line.
void expect_eq(const char* what, unsigned long long actual, unsigned long long expected) {
    // Both sides are widened to unsigned long long, so byte, word and dword fields all share one
    // comparison and print in hex.
    if (actual != expected)
        fail("%s is 0x%llX, expected 0x%llX", what, actual, expected);
}

// Every lookup goes through FindResourceExA with this language, so a resource stored under any
// other language counts as missing, and check_inventory reports it as unexpected.
const WORD kLang = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN_AUSTRIAN);  // 0x0C07

// Width, height, colour count, bits per pixel, byte size and image number as the group directory
// lists them; bytes is also the exact size the RT_ICON resource must have, and id is its resource
// number.
struct IconEntry {
    unsigned width, height, colours, bpp, bytes, id;
};

// The icon group in directory order; the image number is the RT_ICON id.
const IconEntry kIcons[] = {
    {48, 48, 16, 4, 1640, 1},
    {32, 32, 16, 4, 744, 2},
    {16, 16, 16, 4, 296, 3},
    {48, 48, 0, 8, 3752, 4},
    {32, 32, 0, 8, 2216, 5},
    {16, 16, 0, 8, 1384, 6},
    {48, 48, 0, 32, 9640, 7},
    {32, 32, 0, 32, 4264, 8},
    {16, 16, 0, 32, 1128, 9},
};

// Each pair is checked twice: its key by position in the parsed tree, and its text through
// VerQueryValueA.
struct VersionString {
    const char* key;
    const char* value;
};

// In the order they must appear in the block.
const VersionString kStrings[] = {
    {"FileVersion", "1.0.0.0"},
    {"ProductVersion", "1.0.0.0"},
    {"CompanyName", "Talvane Project"},
    {"FileDescription", "Talvane sender"},
    {"LegalCopyright", "Talvane Project"},
    {"OriginalFilename", "tlv_send.exe"},
    {"ProductName", "Talvane"},
};

// ---------------------------------------------------------------------------
// What resources exist at all.

using ResourceKey = std::tuple<unsigned, unsigned, unsigned>;  // type, id, language

// Handed through the LONG_PTR parameter of all three enumeration callbacks, so the whole walk
// fills one object.
struct Enumeration {
    std::set<ResourceKey> found;
    std::vector<std::string> named;  // string-named types or ids, which must not exist
};

// Integer ids print in decimal and string names in quotes, so a report shows which kind of name it
// found.
std::string describe(LPCSTR name) {
    return IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<ULONG_PTR>(name))
                                : std::string("\"") + name + "\"";
}

// Only integer names reach found; the type is integer too, because on_type does not descend into
// string-named types. Returning TRUE keeps the enumeration going after a bad entry.
BOOL CALLBACK on_language(HMODULE, LPCSTR type, LPCSTR name, WORD lang, LONG_PTR param) {
    auto* e = reinterpret_cast<Enumeration*>(param);
    if (!IS_INTRESOURCE(name)) {
        e->named.push_back("type " + describe(type) + " name " + describe(name));
        return TRUE;
    }
    e->found.emplace(static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(type)),
                     static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)), lang);
    return TRUE;
}

// Passes the same param on, so on_language sees the Enumeration that check_inventory created.
BOOL CALLBACK on_name(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param) {
    EnumResourceLanguagesA(module, type, name, on_language, param);
    return TRUE;
}

// A string-named type is reported and its names are not enumerated.
BOOL CALLBACK on_type(HMODULE module, LPSTR type, LONG_PTR param) {
    auto* e = reinterpret_cast<Enumeration*>(param);
    if (!IS_INTRESOURCE(type)) {
        e->named.push_back("type " + describe(type));
        return TRUE;
    }
    EnumResourceNamesA(module, type, on_name, param);
    return TRUE;
}

// Expects an RT_ICON (3) for each of the nine images, one RT_GROUP_ICON (14) and one RT_VERSION
// (16), each with id 1 where not an image, all in kLang; the set is compared in both directions.
void check_inventory(HMODULE module) {
    std::set<ResourceKey> expected;
    for (const IconEntry& icon : kIcons)
        expected.emplace(3u, icon.id, kLang);
    expected.emplace(14u, 1u, kLang);
    expected.emplace(16u, 1u, kLang);

    Enumeration e;
    EnumResourceTypesA(module, on_type, reinterpret_cast<LONG_PTR>(&e));

    for (const std::string& n : e.named)
        fail("unexpected named resource: %s", n.c_str());
    for (const ResourceKey& k : expected)
        if (!e.found.count(k))
            fail("missing resource type %u id %u language 0x%04X",
                 std::get<0>(k), std::get<1>(k), std::get<2>(k));
    for (const ResourceKey& k : e.found)
        if (!expected.count(k))
            fail("unexpected resource type %u id %u language 0x%04X",
                 std::get<0>(k), std::get<1>(k), std::get<2>(k));
}

// ---------------------------------------------------------------------------
// Raw resource access.

struct Blob {
    const BYTE* data = nullptr;
    DWORD size = 0;
};

// Returns an empty Blob, null data and size 0, when the resource is absent in kLang or fails to
// load; every caller tests data before reading. The pointer stays valid until main calls
// FreeLibrary.
Blob load(HMODULE module, LPCSTR type, unsigned id) {
    Blob b;
    HRSRC r = FindResourceExA(module, type, MAKEINTRESOURCEA(id), kLang);
    if (!r)
        return b;
    HGLOBAL g = LoadResource(module, r);
    if (!g)
        return b;
    b.data = static_cast<const BYTE*>(LockResource(g));
    b.size = SizeofResource(module, r);
    return b;
}

// Little-endian reads built from single bytes, so they work at any offset in the resource data.
WORD word_at(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD dword_at(const BYTE* p) { return word_at(p) | static_cast<DWORD>(word_at(p + 2)) << 16; }

// ---------------------------------------------------------------------------
// Icon group and images.

void check_group(HMODULE module) {
    // With nine entries the group must be 6 + 14 * 9 = 132 bytes: a 6-byte header and a 14-byte
    // entry per image.
    const size_t count = sizeof kIcons / sizeof kIcons[0];
    Blob g = load(module, MAKEINTRESOURCEA(14), 1);
    if (!g.data) {
        fail("icon group 1 not found in language 0x%04X", kLang);
        return;
    }
    expect_eq("icon group size", g.size, 6 + 14 * count);
    // Too short even for the header; the size mismatch above is already reported.
    if (g.size < 6)
        return;
    expect_eq("icon group reserved", word_at(g.data), 0);
    expect_eq("icon group type", word_at(g.data + 2), 1);
    expect_eq("icon group count", word_at(g.data + 4), count);
    // The loop stops at the last whole entry inside the blob, so a truncated group is read no
    // further than its size.
    for (size_t i = 0; i < count && 6 + 14 * (i + 1) <= g.size; ++i) {
        const BYTE* e = g.data + 6 + 14 * i;
        const IconEntry& want = kIcons[i];
        char what[64];
        // A table of name, actual and expected lets every field be reported with its 1-based entry
        // number.
        const struct {
            const char* field;
            unsigned long long actual, expected;
        } fields[] = {
            {"width", e[0], want.width},
            {"height", e[1], want.height},
            {"colour count", e[2], want.colours},
            {"reserved", e[3], 0},
            {"planes", word_at(e + 4), 1},
            {"bits per pixel", word_at(e + 6), want.bpp},
            {"byte size", dword_at(e + 8), want.bytes},
            {"image number", word_at(e + 12), want.id},
        };
        for (const auto& f : fields) {
            std::snprintf(what, sizeof what, "group entry %zu %s", i + 1, f.field);
            expect_eq(what, f.actual, f.expected);
        }
    }
}

// Decoded view of one BMP-style icon image.
struct IconImage {
    unsigned size = 0, bpp = 0;
    // One byte per pixel, 1 or 0, so check_pixels can compare masks pixel for pixel.
    std::vector<BYTE> mask;                  // 1 = transparent, top-down
    std::vector<DWORD> rgba;                 // 0xAARRGGBB, top-down; alpha 255 for palette images
};

// Bytes per bitmap row, padded to a multiple of 4. Example: 48 pixels at 4 bpp is 192 bits; (192 +
// 31) / 32 * 4 = 24 bytes. At 1 bpp it is (48 + 31) / 32 * 4 = 8 bytes.
unsigned stride(unsigned width, unsigned bpp) { return (width * bpp + 31) / 32 * 4; }

// Returns false only when the image cannot be decoded, which keeps it out of check_pixels; a wrong
// byte size is reported but decoding goes on, and the layout check below then rejects it.
bool check_image(HMODULE module, const IconEntry& want, IconImage* out) {
    char what[64];
    Blob b = load(module, MAKEINTRESOURCEA(3), want.id);
    if (!b.data) {
        fail("icon image %u not found in language 0x%04X", want.id, kLang);
        return false;
    }
    std::snprintf(what, sizeof what, "icon image %u size", want.id);
    expect_eq(what, b.size, want.bytes);
    if (b.size < sizeof(BITMAPINFOHEADER)) {
        fail("icon image %u too short for a bitmap header", want.id);
        return false;
    }
    BITMAPINFOHEADER h;
    // Copied out so the header fields are read without depending on the alignment of the resource
    // data.
    std::memcpy(&h, b.data, sizeof h);
    const struct {
        const char* field;
        unsigned long long actual, expected;
    } fields[] = {
        {"header size", h.biSize, 40},
        {"width", static_cast<unsigned long long>(h.biWidth), want.width},
        {"height field", static_cast<unsigned long long>(h.biHeight), 2ull * want.height},
        {"planes", h.biPlanes, 1},
        {"bit count", h.biBitCount, want.bpp},
        {"compression", h.biCompression, BI_RGB},
    };
    // Any header mismatch stops here, because the offsets computed below rely on width and bit
    // count matching the entry.
    const int before = failures;
    for (const auto& f : fields) {
        std::snprintf(what, sizeof what, "icon image %u %s", want.id, f.field);
        expect_eq(what, f.actual, f.expected);
    }
    if (failures != before)
        return false;

    // The images are square, so the width also serves as the row count.
    const unsigned n = want.width;
    // A colour table of 2^bpp four-byte entries exists only up to 8 bpp: 64 bytes at 4 bpp, 1024
    // at 8 bpp, none at 32.
    const unsigned table = want.bpp <= 8 ? (1u << want.bpp) * 4 : 0;
    const unsigned xor_at = 40 + table;
    const unsigned and_at = xor_at + stride(n, want.bpp) * n;
    // Example, 16x16 at 4 bpp: colour bits start at 40 + 64 = 104, the mask at 104 + 8 * 16 = 232,
    // and the end at 232 + 4 * 16 = 296, the size kIcons lists.
    const unsigned end = and_at + stride(n, 1) * n;
    // Equality is required, so both trailing bytes and a short resource fail.
    if (end != b.size) {
        fail("icon image %u: header, colour table, colour bits and mask make %u bytes, resource has %lu",
             want.id, end, static_cast<unsigned long>(b.size));
        return false;
    }

    out->size = n;
    out->bpp = want.bpp;
    for (unsigned y = 0; y < n; ++y) {
        // Rows are stored bottom-up; reading row n - 1 - y makes both vectors top-down.
        const BYTE* row = b.data + xor_at + (n - 1 - y) * stride(n, want.bpp);
        const BYTE* mrow = b.data + and_at + (n - 1 - y) * stride(n, 1);
        for (unsigned x = 0; x < n; ++x) {
            // The mask is packed most significant bit first: pixel x sits in byte x / 8 at shift 7
            // - x % 8.
            out->mask.push_back((mrow[x / 8] >> (7 - x % 8)) & 1);
            if (want.bpp == 32) {
                // Reading the four bytes little-endian gives the 0xAARRGGBB order directly.
                out->rgba.push_back(dword_at(row + 4 * x));
            } else {
                const unsigned bit = x * want.bpp;
                // Example at 4 bpp: pixel 2 is bit 8, byte 1, shift 8 - 4 - 0 = 4, the high
                // nibble; pixel 3 is bit 12, shift 0, the low nibble.
                const unsigned index = (row[bit / 8] >> (8 - want.bpp - bit % 8)) & ((1u << want.bpp) - 1);
                // The table entry's top byte is dropped and alpha forced to 255, since palette
                // images carry no alpha.
                out->rgba.push_back(0xFF000000u | (dword_at(b.data + 40 + 4 * index) & 0xFFFFFFu));
            }
        }
    }

    // The system must be able to build an icon from the bits alone.
    HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(b.data), b.size, TRUE, 0x00030000,
                                          static_cast<int>(n), static_cast<int>(n), LR_DEFAULTCOLOR);
    // A rejection is reported but the image is still returned as decoded, so its pixels are
    // checked as well.
    if (!icon)
        fail("icon image %u rejected by CreateIconFromResourceEx (error %lu)", want.id, GetLastError());
    else
        DestroyIcon(icon);
    return true;
}

// Pixels below this alpha must be transparent in the 1-bit mask; the palette
// images share the mask of the 32-bit image of the same size.
const unsigned kMaskAlpha = 128;

// Each 32-bit image is checked on its own and then serves as the reference for every palette image
// of the same size.
void check_pixels(const std::vector<IconImage>& images) {
    for (const IconImage& full : images) {
        if (full.bpp != 32)
            continue;
        unsigned clear = 0, partial = 0, solid = 0, mask_wrong = 0;
        for (size_t i = 0; i < full.rgba.size(); ++i) {
            const unsigned a = full.rgba[i] >> 24;
            clear += a == 0;
            solid += a == 255;
            partial += a > 0 && a < 255;
            // The mask bit must be 1 exactly when alpha is below kMaskAlpha: alpha 127 is
            // transparent, alpha 128 opaque.
            mask_wrong += full.mask[i] != (a < kMaskAlpha);
        }
        if (!clear || !solid)
            fail("%ux%u 32-bit image: %u fully transparent and %u opaque pixels, expected some of each",
                 full.size, full.size, clear, solid);
        if (!partial)
            fail("%ux%u 32-bit image has no partly transparent edge pixels", full.size, full.size);
        if (mask_wrong)
            fail("%ux%u 32-bit image: %u mask bits disagree with alpha < %u",
                 full.size, full.size, mask_wrong, kMaskAlpha);

        for (const IconImage& pal : images) {
            if (pal.bpp == 32 || pal.size != full.size)
                continue;
            // Transparent pixels are only tested for black; the opaque ones supply the colour
            // count.
            unsigned differ = 0, not_black = 0;
            std::set<DWORD> colours;
            for (size_t i = 0; i < pal.rgba.size(); ++i) {
                differ += pal.mask[i] != full.mask[i];
                if (pal.mask[i])
                    not_black += (pal.rgba[i] & 0xFFFFFFu) != 0;
                else
                    colours.insert(pal.rgba[i]);
            }
            if (differ)
                fail("%ux%u %u-bit image: mask differs from the 32-bit image in %u pixels",
                     pal.size, pal.size, pal.bpp, differ);
            // A transparent pixel is drawn as screen AND 1 XOR colour, so any
            // colour but black would show through.
            if (not_black)
                fail("%ux%u %u-bit image: %u transparent pixels are not black",
                     pal.size, pal.size, pal.bpp, not_black);
            // The speaker and the arrow need several colours; two or fewer means
            // the palette reduction collapsed the picture.
            if (colours.size() < 3)
                fail("%ux%u %u-bit image uses only %zu colours", pal.size, pal.size, pal.bpp,
                     colours.size());
        }
    }
}

// ---------------------------------------------------------------------------
// Version block.

// One node of the VS_VERSIONINFO tree as stored in the file.
struct VerNode {
    std::wstring key;
    WORD type = 0;
    // Points into the loaded resource; text_value reads from it later.
    const BYTE* value = nullptr;
    // The raw length field; parse_node turns it into bytes.
    WORD value_length = 0;  // in characters for text, in bytes for binary
    std::vector<VerNode> children;
};

// Rounds up to a multiple of 4: 6 becomes 8, and 8 stays 8.
size_t align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// Offsets are from the start of the resource, which is itself 32-bit aligned.
bool parse_node(const BYTE* base, size_t at, size_t limit, VerNode* node, std::string* error) {
    // The fixed header is three words: total length, value length and type.
    if (at + 6 > limit) {
        *error = "node header runs past its parent";
        return false;
    }
    const size_t length = word_at(base + at);
    const size_t end = at + length;
    // A length below 6 is rejected; this also keeps the child loop moving, since each child
    // advances p by its own length.
    if (length < 6 || end > limit) {
        *error = "node length " + std::to_string(length) + " runs past its parent";
        return false;
    }
    node->value_length = word_at(base + at + 2);
    node->type = word_at(base + at + 4);
    size_t p = at + 6;
    // The key is UTF-16 up to a zero word, and each character must lie inside the node.
    for (;; p += 2) {
        if (p + 2 > end) {
            *error = "unterminated key";
            return false;
        }
        const WORD c = word_at(base + p);
        if (!c)
            break;
        node->key.push_back(static_cast<wchar_t>(c));
    }
    // The terminator is skipped and the value starts at the next 4-byte boundary.
    p = align4(p + 2);
    // Type 1 is text, counted in characters: a value_length of 8 means 16 bytes. Otherwise it is a
    // byte count.
    const size_t value_bytes = node->type == 1 ? node->value_length * 2u : node->value_length;
    if (p + value_bytes > end) {
        *error = "value runs past its node";
        return false;
    }
    node->value = base + p;
    p = align4(p + value_bytes);
    // Whatever follows the value is children, each parsed with this node's end as its limit; the
    // first error ends the whole parse.
    while (p < end) {
        node->children.emplace_back();
        if (!parse_node(base, p, end, &node->children.back(), error))
            return false;
        p = align4(p + word_at(base + p));
    }
    return true;
}

// Non-ASCII characters become '?', enough for messages and comparisons with ASCII keys.
std::string narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w)
        s.push_back(c < 128 ? static_cast<char>(c) : '?');
    return s;
}

// Text of a string value up to its terminator, which must lie inside the declared length.
bool text_value(const VerNode& n, std::wstring* text) {
    // Only called for text nodes, whose value_length * 2 bytes parse_node has already kept inside
    // the node, so the reads stay in bounds. Returns false when no zero word occurs within
    // value_length characters.
    for (WORD i = 0; i < n.value_length; ++i) {
        const WORD c = word_at(n.value + 2 * i);
        if (!c)
            return true;
        text->push_back(static_cast<wchar_t>(c));
    }
    return false;
}

void check_version_layout(HMODULE module) {
    Blob v = load(module, MAKEINTRESOURCEA(16), 1);
    if (!v.data) {
        fail("version block 1 not found in language 0x%04X", kLang);
        return;
    }
    VerNode root;
    std::string error;
    if (!parse_node(v.data, 0, v.size, &root, &error)) {
        fail("version block is malformed: %s", error.c_str());
        return;
    }
    if (root.key != L"VS_VERSION_INFO")
        fail("version block key is \"%s\"", narrow(root.key).c_str());
    // The root's value is binary, so its length is in bytes and must be the fixed-info struct's
    // size.
    expect_eq("version fixed part length", root.value_length, sizeof(VS_FIXEDFILEINFO));

    std::vector<std::string> top;
    for (const VerNode& c : root.children)
        top.push_back(narrow(c.key));
    // Order counts: the children must be exactly these two, StringFileInfo first.
    if (top != std::vector<std::string>{"StringFileInfo", "VarFileInfo"}) {
        std::string got;
        for (const std::string& k : top)
            got += " " + k;
        fail("version block children are [%s ], expected [ StringFileInfo VarFileInfo ]", got.c_str());
    }

    for (const VerNode& c : root.children) {
        if (c.key == L"StringFileInfo") {
            // With no single FFFF0000 table the string checks are skipped, since positions would
            // mean nothing.
            if (c.children.size() != 1 || c.children[0].key != L"FFFF0000") {
                fail("StringFileInfo must hold exactly one table, keyed FFFF0000 (has %zu)",
                     c.children.size());
                continue;
            }
            const std::vector<VerNode>& strings = c.children[0].children;
            const size_t want = sizeof kStrings / sizeof kStrings[0];
            if (strings.size() != want)
                fail("string table holds %zu strings, expected %zu", strings.size(), want);
            // Bounded by both counts, so a missing or extra string is reported once above and
            // never read past.
            for (size_t i = 0; i < strings.size() && i < want; ++i) {
                const std::string key = narrow(strings[i].key);
                if (key != kStrings[i].key)
                    fail("string %zu is \"%s\", expected \"%s\" in that place", i + 1, key.c_str(),
                         kStrings[i].key);
                std::wstring text;
                // The type check comes first because text_value assumes a text value.
                if (strings[i].type != 1)
                    fail("string \"%s\" is not stored as text", key.c_str());
                else if (!text_value(strings[i], &text))
                    fail("string \"%s\" has no terminator within its declared length", key.c_str());
            }
        } else if (c.key == L"VarFileInfo") {
            if (c.children.size() != 1 || c.children[0].key != L"Translation")
                fail("VarFileInfo must hold exactly one value, Translation (has %zu)", c.children.size());
        }
    }
}

// Reads the block by path through the version API, separately from the mapped module, and checks
// values where check_version_layout checked structure.
void check_version_api(const char* path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (!size) {
        fail("GetFileVersionInfoSizeA found no version block (error %lu)", GetLastError());
        return;
    }
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoA(path, 0, size, block.data())) {
        fail("GetFileVersionInfoA failed (error %lu)", GetLastError());
        return;
    }

    void* p = nullptr;
    UINT len = 0;
    // The "\\" query returns the fixed part; a short result is treated as absent.
    if (!VerQueryValueA(block.data(), "\\", &p, &len) || len < sizeof(VS_FIXEDFILEINFO)) {
        fail("no fixed version part");
    } else {
        VS_FIXEDFILEINFO f;
        std::memcpy(&f, p, sizeof f);
        const struct {
            const char* field;
            unsigned long long actual, expected;
        } fields[] = {
            {"signature", f.dwSignature, 0xFEEF04BD},
            {"struct version", f.dwStrucVersion, 0x00010000},
            {"file version high", f.dwFileVersionMS, 0x00010000},
            {"file version low", f.dwFileVersionLS, 0},
            {"product version high", f.dwProductVersionMS, 0x00010000},
            {"product version low", f.dwProductVersionLS, 0},
            {"flags mask", f.dwFileFlagsMask, 0},
            {"flags", f.dwFileFlags, 0},
            {"OS", f.dwFileOS, VOS__WINDOWS32},
            {"file type", f.dwFileType, VFT_UNKNOWN},
            {"file subtype", f.dwFileSubtype, 0},
            {"date high", f.dwFileDateMS, 0},
            {"date low", f.dwFileDateLS, 0},
        };
        char what[64];
        for (const auto& field : fields) {
            std::snprintf(what, sizeof what, "fixed version %s", field.field);
            expect_eq(what, field.actual, field.expected);
        }
    }

    for (const VersionString& s : kStrings) {
        // Queries the same FFFF0000 table that check_version_layout requires.
        const std::string query = std::string("\\StringFileInfo\\FFFF0000\\") + s.key;
        if (!VerQueryValueA(block.data(), query.c_str(), &p, &len) || !p) {
            fail("version string %s missing", s.key);
            continue;
        }
        const char* text = static_cast<const char*>(p);
        if (std::strcmp(text, s.value) != 0)
            fail("version string %s is \"%s\", expected \"%s\"", s.key, text, s.value);
    }

    // Exactly one language and code-page pair of two words is allowed.
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &len) || !p) {
        fail("version translation missing");
    } else if (len != 4) {
        fail("version translation holds %u bytes, expected one pair (4)", len);
    } else {
        const BYTE* t = static_cast<const BYTE*>(p);
        // Language 0xFFFF and code page 0x0000 match the table key FFFF0000.
        expect_eq("translation language", word_at(t), 0xFFFF);
        expect_eq("translation code page", word_at(t + 2), 0x0000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 marks bad usage, 1 a load failure or any failed check, 0 success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <tlv_send.exe>\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
    // As a data file the 32-bit exe maps fine into this 64-bit process.
    HMODULE module = LoadLibraryExA(path, nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // Every check needs the mapped module, so nothing else runs without it.
    if (!module) {
        fail("cannot load %s as a data file (error %lu)", path, GetLastError());
        return 1;
    }

    check_inventory(module);
    check_group(module);
    std::vector<IconImage> images;
    for (const IconEntry& icon : kIcons) {
        IconImage image;
        // Only images that decoded are collected, so check_pixels never sees a partial image.
        if (check_image(module, icon, &image))
            images.push_back(image);
    }
    // Runs after all images are decoded, because palette images are compared with the 32-bit image
    // of their size.
    check_pixels(images);
    check_version_layout(module);
    check_version_api(path);

    // Freed last, because the Blob pointers and VerNode values point into the mapped module.
    FreeLibrary(module);
    if (failures) {
        std::printf("%s: %d check(s) failed\n", path, failures);
        return 1;
    }
    std::printf("%s: resources OK\n", path);
    return 0;
}

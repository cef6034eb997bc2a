// Folder and file names for the sender made from a seed, of the kinds users' machines hold, and the oracle that says what must happen for each.
#include "generated_names.h"

#include <stdio.h>

namespace {

// splitmix64: a small generator whose sequence is fixed by its definition,
// so a seed names the same names wherever the test program is built.
struct Draws {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A whole number in [0, count).
    unsigned Below(unsigned count) { return (unsigned)(Next() % count); }
    bool OneIn(unsigned count) { return Below(count) == 0; }
    unsigned Between(unsigned low, unsigned high) { return low + Below(high - low + 1); }
};

struct Pool {
    const char *kind;
    const wchar_t *const *letters;
    unsigned count;
};

#define POOL(kind, array) {kind, array, sizeof array / sizeof array[0]}

// Each entry is one letter as a user types it; some are two UTF-16 units
// (outside the Basic Multilingual Plane) or a letter and its combining marks.
const wchar_t *const kPlain[] = {L"a", L"Z", L"m", L"7", L"_", L"-", L"(", L")", L"'", L"&", L"+", L",", L";", L"=",
                                 L"[", L"]", L"~", L"!", L"#", L"$", L"%", L"@", L"^", L"{", L"}"};
const wchar_t *const kWestern[] = {L"ö", L"É", L"ß", L"ñ", L"ø", L"Å", L"ç", L"œ", L"€", L"µ"};
const wchar_t *const kBeyondTheBasicPlane[] = {L"\U0001F3B5", L"\U0001F600", L"\U00020BB7", L"\U00029E3D",
                                               L"\U0001D11E", L"\U00010400", L"\U0001F1EF\U0001F1F5"};
const wchar_t *const kCombining[] = {L"e\u0301", L"a\u0308", L"\u0915\u093C", L"n\u0303", L"o\u0328\u0301",
                                     L"\u1100\u1161", L"\u0627\u064E", L"\u05E9\u05C1", L"\u0E01\u0E34"};
// Letters of many scripts; mixed in one name, most are letters some system
// code page cannot write.
const wchar_t *const kScripts[] = {L"ж", L"Я", L"λ", L"Ω", L"ع", L"ש", L"क", L"ष", L"ก", L"음", L"한", L"音", L"楽",
                                   L"ア", L"ん", L"ა", L"Ա", L"ኢ", L"Ꮳ", L"ㄅ"};
// Letters whose second byte is 0x5C, the backslash's, in a double-byte code
// page: in 932 ソ 表 予 能 申, in 936 運 錦, in 950 功 許 蓋.
const wchar_t *const kBackslashByte[] = {L"ソ", L"表", L"予", L"能", L"申", L"運", L"錦", L"功", L"許", L"蓋"};
const wchar_t *const kBlanksAndDots[] = {L" ", L"  ", L".", L"..", L" . ", L". ."};

const Pool kPools[] = {
    POOL("beyond_the_basic_plane", kBeyondTheBasicPlane),
    POOL("combining_marks", kCombining),
    POOL("mixed_scripts", kScripts),
    POOL("backslash_byte_at_the_end", kBackslashByte),
    POOL("blanks_and_dots", kBlanksAndDots),
    POOL("western", kWestern),
};
enum { kPoolBeyond, kPoolCombining, kPoolScripts, kPoolBackslashByte, kPoolBlanksAndDots, kPoolWestern, kPoolCount };
const Pool kPlainPool = POOL("plain", kPlain);

bool EndsInDotOrBlank(const std::wstring &name) {
    return !name.empty() && (name.back() == L'.' || name.back() == L' ');
}

void AddKind(GeneratedName *name, const std::string &kind) {
    for (const std::string &had : name->kinds)
        if (had == kind) return;
    name->kinds.push_back(kind);
}

const wchar_t *Letter(Draws *draws, const Pool &pool) {
    return pool.letters[draws->Below(pool.count)];
}

// A name of a few letters from the pools chosen for this name. Blanks and
// dots go only inside it: a name ends in one only where the name is drawn
// for that kind.
std::wstring Word(Draws *draws, const std::vector<unsigned> &pools, unsigned letters) {
    std::wstring word = Letter(draws, kPlainPool);
    for (unsigned i = 0; i < letters; i++) {
        unsigned pick = draws->Below((unsigned)pools.size() + 1);
        const Pool &pool = pick == pools.size() ? kPlainPool : kPools[pools[pick]];
        word += Letter(draws, pool);
    }
    if (pools.size() > 0 && pools[0] == kPoolBlanksAndDots && draws->OneIn(2))
        word = std::wstring(Letter(draws, kPools[kPoolBlanksAndDots])) + word;    // leading blanks and dots
    while (EndsInDotOrBlank(word)) word += Letter(draws, kPlainPool);
    return word;
}

size_t PathLength(const GeneratedName &name, size_t baseLength) {
    size_t length = baseLength + 1 + name.file.size();
    for (const std::wstring &folder : name.folders) length += 1 + folder.size();
    return length;
}

// Adds folders of letters from pool until the exe's path is exactly target
// units long; each folder at most partBytes bytes in UTF-8, so that Wine can
// make it. The last units are single-unit letters, so any length is met.
void PadTo(GeneratedName *name, size_t baseLength, size_t target, const Pool &pool, size_t partBytes, Draws *draws) {
    while (PathLength(*name, baseLength) + 2 <= target) {
        std::wstring part;
        size_t room = target - PathLength(*name, baseLength) - 1;    // after the backslash
        while (part.size() < room) {
            std::wstring letter = Letter(draws, pool);
            if (part.size() + letter.size() > room || Utf8Length(part + letter) > partBytes) break;
            part += letter;
        }
        while (part.size() < room && Utf8Length(part) + 1 <= partBytes) part += L'x';
        if (part.empty()) break;
        while (EndsInDotOrBlank(part)) part.back() = L'x';
        name->folders.insert(name->folders.end() - (name->folders.empty() ? 0 : 1), part);
    }
    // A path still one unit short: one letter more in the first folder.
    while (PathLength(*name, baseLength) < target) {
        if (name->folders.empty()) name->folders.push_back(L"x");
        else name->folders.front() += L'x';
    }
}

}  // namespace

size_t Utf8Length(const std::wstring &text) {
    size_t bytes = 0;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned unit = (unsigned)text[i] & 0xFFFF;
        if (unit < 0x80) bytes += 1;
        else if (unit < 0x800) bytes += 2;
        else if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size()) {
            bytes += 4;    // a surrogate pair, one letter of four bytes
            i++;
        } else bytes += 3;
    }
    return bytes;
}

GeneratedName GenerateName(uint64_t seed, unsigned codePage, unsigned index, const size_t baseLength[2]) {
    Draws draws = {seed ^ ((uint64_t)codePage << 40) ^ ((uint64_t)index * 0xD1B54A32D192ED03ull)};
    for (int i = 0; i < 4; i++) draws.Next();
    GeneratedName name = {};
    name.index = index;
    name.base = baseLength[kBaseDriveRoot] != 0 && draws.OneIn(3) ? kBaseDriveRoot : kBaseScratch;
    if (name.base == kBaseDriveRoot) AddKind(&name, "drive_root");

    // One to three kinds of letters for the whole name.
    std::vector<unsigned> pools;
    for (unsigned kinds = draws.Between(1, 3); pools.size() < kinds;) {
        unsigned pool = draws.Below(kPoolCount);
        bool had = false;
        for (unsigned p : pools) had = had || p == pool;
        if (!had) pools.push_back(pool);
    }
    for (unsigned p : pools) AddKind(&name, kPools[p].kind);

    unsigned folders = draws.Between(name.base == kBaseDriveRoot ? 0 : 1, 3);
    for (unsigned i = 0; i < folders; i++) name.folders.push_back(Word(&draws, pools, draws.Between(1, 6)));
    // The sender's own name: often as it ships, sometimes of one letter, the
    // shortest a user can give it.
    std::wstring stem;
    switch (draws.Below(4)) {
    case 0: stem = L"tlv_send"; break;
    case 1:
        stem = Letter(&draws, kPools[pools[0]]);
        if (EndsInDotOrBlank(stem) || stem[0] == L' ' || stem[0] == L'.') stem = Letter(&draws, kPlainPool);
        AddKind(&name, "one_letter_file_name");
        break;
    default: stem = Word(&draws, pools, draws.Between(1, 5)); break;
    }
    for (unsigned p : pools)
        if (p == kPoolBackslashByte) {
            // At the end of a name, just before the separator or the extension.
            if (!name.folders.empty() && draws.OneIn(2)) name.folders.back() += Letter(&draws, kPools[p]);
            else stem += Letter(&draws, kPools[p]);
        }
    name.file = stem + (draws.OneIn(8) ? L".EXE" : L".exe");

    // The limits: the whole path at, near or past 259 units, or one folder
    // near the 255 bytes a Unix file system gives a name.
    // The padding draws from a stream of its own: how much it needs depends
    // on the length of the base's path, which differs between checkouts, and
    // the draws after it (the way it is started, its answer) must not.
    Draws padding = {draws.Next()};
    unsigned fillPool = pools[draws.Below((unsigned)pools.size())];
    const Pool &fill = kPools[fillPool == kPoolBlanksAndDots ? (unsigned)kPoolWestern : fillPool];
    size_t base = baseLength[name.base];
    switch (draws.Below(7)) {
    case 0:
        PadTo(&name, base, 259, fill, 255, &padding);
        AddKind(&name, "path_at_the_limit");
        break;
    case 1:
        PadTo(&name, base, draws.Between(240, 258), fill, 255, &padding);
        AddKind(&name, "path_near_the_limit");
        break;
    case 2:
        PadTo(&name, base, draws.Between(260, 262), fill, 255, &padding);
        AddKind(&name, "path_past_the_limit");
        break;
    case 3: {
        // One folder of 240 to 255 bytes in UTF-8, or, now and then, past 255.
        bool past = draws.OneIn(4);
        size_t bytes = past ? draws.Between(256, 300) : draws.Between(240, 255);
        std::wstring part = Letter(&padding, kPlainPool);
        while (Utf8Length(part) < bytes) {
            std::wstring letter = Letter(&padding, fill);
            if (Utf8Length(part + letter) > bytes || part.size() + letter.size() > 255) letter = L"y";
            if (part.size() + letter.size() > 255) break;
            part += letter;
        }
        while (EndsInDotOrBlank(part)) part.back() = L'y';
        name.folders.push_back(part);
        AddKind(&name, past ? "folder_past_255_bytes" : "folder_near_255_bytes");
        break;
    }
    default: break;
    }

    // A folder whose name ends in a dot or a blank, which only the long form
    // \\?\ can make; kept to paths well short of the limit. Drawn whether
    // or not it is used, so that the draws after it stay where they are.
    bool endsInADot = draws.OneIn(8), aDot = draws.OneIn(2);
    uint64_t which = draws.Next();
    if (endsInADot && !name.folders.empty() && PathLength(name, base) < 200) {
        name.folders[which % name.folders.size()] += aDot ? L"." : L" ";
        AddKind(&name, "ends_in_a_dot_or_blank");
    }

    unsigned way = draws.Below(24);
    name.start = way < 4 ? kByShortForm : way < 7 ? kByCommandLine : way < 10 ? kByBatchFile : way < 12 ? kThroughJunction : kByPath;
    // Wine's command interpreter says it cannot recognize a program whose
    // path is near 259 units, and passes on no path that holds a folder
    // ending in a dot: through it, only shorter and plainer paths.
    bool endsInDotOrBlank = false;
    for (const std::wstring &folder : name.folders) endsInDotOrBlank = endsInDotOrBlank || EndsInDotOrBlank(folder);
    if ((name.start == kByCommandLine || name.start == kByBatchFile) && (PathLength(name, base) >= 240 || endsInDotOrBlank))
        name.start = kByPath;
    static const char *const kStartKinds[] = {"started_by_path", "started_by_short_form", "started_by_cmd",
                                              "started_by_batch_file", "started_through_a_junction"};
    AddKind(&name, kStartKinds[name.start]);

    // Only the delivery can be seen through the command interpreter: a box
    // belongs to a process the test did not start itself.
    unsigned answer = draws.Below(5);
    name.answer = name.start == kByCommandLine || name.start == kByBatchFile ? kAnswerDelivered
                  : answer < 3                                           ? kAnswerDelivered
                  : answer == 3                                          ? kAnswerWindowNotFound
                                                                         : kAnswerNotRunning;
    name.outcome = kOutcomeAnswer;
    return name;
}

void JudgeName(GeneratedName *name, const std::wstring &startPath) {
    name->outcome = kOutcomeAnswer;
    name->why.clear();
    std::vector<std::wstring> parts = name->folders;
    parts.push_back(name->file);
    for (const std::wstring &part : parts)
        if (Utf8Length(part) > 255) {
            name->outcome = kOutcomeNotMade;
            name->why = "a name of " + std::to_string(Utf8Length(part)) +
                        " bytes in UTF-8: Wine keeps names in a Unix file system, which takes 255 bytes "
                        "(Windows takes 255 UTF-16 units)";
            return;
        }
    if (startPath.size() >= 260) {
        name->outcome = kOutcomeNotStarted;
        name->why = "a path of " + std::to_string(startPath.size()) +
                    " UTF-16 units: CreateProcess takes at most 259 and the zero";
        return;
    }
    for (const std::wstring &part : name->folders)
        if (startPath.find(part + L"\\") != std::wstring::npos && EndsInDotOrBlank(part)) {
            // Only the long form \\?\ makes such a folder. Windows' ordinary
            // paths drop a name's trailing dots and blanks; Wine drops a dot in
            // the middle of a path and keeps a blank, and starts nothing by the
            // long form. Whatever starts must still find its own folder.
            name->outcome = kOutcomeAnswerIfStarted;
            name->why = "a folder name that ends in a dot or a blank, in the path it is started by";
            return;
        }
}

std::wstring FolderOf(const GeneratedName &name, const std::wstring &basePath) {
    std::wstring folder = basePath;
    for (const std::wstring &part : name.folders) folder += L"\\" + part;
    return folder;
}

std::string WideLiteral(const std::wstring &text) {
    std::string literal = "L\"";
    for (size_t i = 0; i < text.size(); i++) {
        unsigned u = (unsigned)text[i] & 0xFFFF;
        char escaped[12];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size()) {
            // A pair is written as its letter: a literal cannot hold half of one.
            unsigned low = (unsigned)text[++i] & 0xFFFF;
            snprintf(escaped, sizeof escaped, "\\U%08X", 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            literal += escaped;
        } else if (u == '\\' || u == '"') {
            literal += '\\';
            literal += (char)u;
        } else if (u >= 0x20 && u < 0x7F) {
            literal += (char)u;
        } else {
            snprintf(escaped, sizeof escaped, "\\u%04X", u);
            literal += escaped;
        }
    }
    return literal + "\"";
}

// The sender in the folders and under the names of users everywhere, under the system code page the run was started with.
//
// Started under Wine with LANG set to a language's locale, this program runs
// with that system language and ANSI code page, and so does every sender it
// starts. It makes the folders and copies the sender with the UTF-16 calls, so
// the names do not depend on how it was started, and starts each sender by its
// UTF-16 path, as a player or a shell would. In each folder of its table it
// checks all three answers the folder's index file can give: the command
// delivered exactly, the window-not-found notice and the not-running notice.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "box_texts.h"
#include "coverage_per_test.h"
#include "generated_names.h"
#include "sender_run.h"
#include "tlv_publish.h"
#include "windows_version.h"

namespace {

HWND receiver;
UINT codePage;          // the system code page this run expects, from --code-page=
std::wstring sender;    // the tlv_send.exe under test
std::wstring scratch;   // a folder of the run's own, with backslashes
std::wstring drive;     // a drive letter, such as L"U:", standing for scratch\drive-root
std::wstring share;     // a network share, such as L"\\\\server\\share", standing for scratch\share

// A command that fills every field, and what it sends.
const wchar_t kCommand[] = L"PLAY 7 80 120 true 1.5";
const uint32_t kWParam = 0x00070001, kLParam = 0x0F017850;
// A handle that names no window (checked before it is used).
const char kNoWindow[] = "65535";

// Paths past the usual limit need the long form for the file calls themselves.
std::wstring Long(const std::wstring &path) {
    return L"\\\\?\\" + path;
}

bool MakeFolders(const std::wstring &folder) {
    for (size_t at = scratch.size(); at != std::wstring::npos; at = folder.find(L'\\', at + 1)) {
        CreateDirectoryW(Long(folder.substr(0, at)).c_str(), NULL);
    }
    CreateDirectoryW(Long(folder).c_str(), NULL);
    return GetFileAttributesW(Long(folder).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WriteIndex(const std::wstring &path, const std::string &bytes) {
    return WriteFileBytes(Long(path), bytes);
}

std::string HandleLine() {
    return DecimalHandle(receiver) + "\r\n";
}

SenderRun Send(const std::wstring &exe, const std::wstring &arguments) {
    SenderRun run = RunSender(exe, arguments, std::wstring(), receiver);
    EXPECT_TRUE(run.started) << "could not start " << Utf8FromWide(exe);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    return run;
}

void ExpectNotice(const SenderRun &run, const std::wstring &text) {
    ASSERT_EQ(run.boxes.size(), 1u) << "expected one box saying " << Utf8FromWide(text);
    EXPECT_FALSE(run.boxes[0].isAbout);
    EXPECT_EQ(run.boxes[0].caption, TLV_TEXT_TITLE);
    EXPECT_EQ(Utf8FromWide(run.boxes[0].wideText), Utf8FromWide(text));
    EXPECT_TRUE(run.messages.empty());
}

void ExpectDelivered(const SenderRun &run) {
    EXPECT_TRUE(run.boxes.empty()) << "box: " << (run.boxes.empty() ? "" : Utf8FromWide(run.boxes[0].wideText));
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ((uint32_t)run.messages[0].wParam, kWParam) << std::hex << run.messages[0].wParam;
    EXPECT_EQ((uint32_t)run.messages[0].lParam, kLParam) << std::hex << run.messages[0].lParam;
}

// The three answers of one folder: delivered, the window not found, not running.
void ExpectAllAnswers(const std::wstring &exe, const std::wstring &index) {
    ASSERT_TRUE(WriteIndex(index, HandleLine()));
    {
        SCOPED_TRACE("tlv.ind names the receiver");
        ExpectDelivered(Send(exe, kCommand));
    }
    ASSERT_TRUE(WriteIndex(index, std::string(kNoWindow) + "\r\n"));
    {
        SCOPED_TRACE("tlv.ind names no window");
        ExpectNotice(Send(exe, kCommand), WideFromAnsi(WindowNotFoundText(kNoWindow)));
    }
    DeleteFileW(Long(index).c_str());
    {
        SCOPED_TRACE("no tlv.ind");
        ExpectNotice(Send(exe, kCommand), L"" TLV_TEXT_NOT_RUNNING);
    }
}

// Where the sender sits. The folder is below the run's scratch folder, or, for
// kDriveRoot, the root of the drive letter that stands for scratch\drive-root.
// kOfLength: a path of the row's length, in folders named with a letter of
// the code page; kLongestThatFits: the same, 259 units long. kShare: started
// from the network share that stands for scratch\share, by its UNC path;
// kLongForm and kLongFormShare: started by a path in the long form,
// \\?\D:\... and \\?\UNC\server\share\..., as some launchers pass it.
enum Place { kFolder, kDriveRoot, kOfLength, kLongestThatFits, kShare, kLongForm, kLongFormShare };

struct PathCase {
    UINT codePage;            // 0: every code page
    const char *name;
    Place place;
    const wchar_t *folder;    // below the scratch folder; for the length cases, the start of it
    const wchar_t *exe;       // the sender's file name
    size_t length;            // kOfLength: the path's length in UTF-16 units, the exe's name included
};

// Names in each script. In the double-byte code pages 表, ソ, 運, 錦, 功 have
// 0x5C, the byte of a backslash, as their second byte (949 has no such
// character). "Cannot write" names a folder in a script that the code page
// lacks; its ANSI form holds '?' or a look-alike, and names no folder.
const PathCase kPathCases[] = {
    // code page, case, place, folder, file name
    {0, "blanks", kFolder, L"Program Files (x86)\\Talvane Player", L"tlv_send.exe"},
    {0, "beyond_the_basic_plane", kFolder, L"Talvane \U0001F3B5 Music", L"tlv_send.exe"},
    {0, "plain_name_in_a_drive_root", kDriveRoot, L"", L"tlv_send.exe"},
    {1252, "own_script", kFolder, L"Müsik Ördner\\Élan", L"Lautstärke.exe"},
    {1252, "cannot_write", kFolder, L"Users\\Пользователь\\AppData\\Local\\Programs\\Talvane", L"tlv_send.exe"},
    {1252, "own_script_in_a_drive_root", kDriveRoot, L"", L"Lautstärke.exe"},
    {1251, "own_script", kFolder, L"Музыка\\Плеер", L"громкость.exe"},
    {1251, "cannot_write", kFolder, L"Users\\Χρήστης\\AppData\\Local\\Programs\\Talvane", L"tlv_send.exe"},
    {1251, "own_script_in_a_drive_root", kDriveRoot, L"", L"громкость.exe"},
    {932, "own_script", kFolder, L"音楽\\プレーヤー", L"再生.exe"},
    {932, "backslash_byte", kFolder, L"表示\\予定", L"ソフト.exe"},
    {932, "backslash_byte_in_a_folder_only", kFolder, L"ソフト表", L"tlv_send.exe"},
    {932, "cannot_write", kFolder, L"Users\\사용자\\AppData\\Local\\Programs\\Talvane", L"tlv_send.exe"},
    {932, "backslash_byte_in_a_drive_root", kDriveRoot, L"", L"ソフト.exe"},
    {936, "own_script", kFolder, L"音乐\\播放器", L"播放.exe"},
    {936, "backslash_byte", kFolder, L"運動", L"錦標.exe"},
    {936, "cannot_write", kFolder, L"Users\\사용자\\AppData\\Local\\Programs\\Talvane", L"tlv_send.exe"},
    {936, "backslash_byte_in_a_drive_root", kDriveRoot, L"", L"運動.exe"},
    {949, "own_script", kFolder, L"음악\\플레이어", L"재생.exe"},
    {949, "cannot_write", kFolder, L"Users\\ผู้ใช้\\AppData\\Local\\Programs\\Talvane", L"tlv_send.exe"},
    {949, "own_script_in_a_drive_root", kDriveRoot, L"", L"재생.exe"},
    {950, "own_script", kFolder, L"音樂\\播放器", L"播放.exe"},
    {950, "backslash_byte", kFolder, L"功能", L"功夫.exe"},
    {950, "cannot_write", kFolder, L"Users\\사용자\\AppData\\Local\\Programs\\Talvane", L"tlv_send.exe"},
    {950, "backslash_byte_in_a_drive_root", kDriveRoot, L"", L"功夫.exe"},
    // Windows' "Use Unicode UTF-8" option: the ANSI code page is UTF-8, which
    // writes every letter, and the path is found in UTF-16 all the same.
    {65001, "own_script", kFolder, L"संगीत\\प्लेयर", L"आवाज़.exe"},
    {65001, "other_scripts", kFolder, L"Users\\Пользователь\\音楽\\음악", L"再生 ソフト表.exe"},
    {65001, "own_script_in_a_drive_root", kDriveRoot, L"", L"आवाज़.exe"},
    // Letters outside the Basic Multilingual Plane, two UTF-16 units each:
    // emoji, and CJK of the supplementary planes (𠮷, 𩸽).
    {1252, "surrogate_pairs", kFolder, L"Talvane \U0001F3B6\\\U00020BB7\U00029E3D", L"\U0001F3B5 Lautstärke.exe"},
    {65001, "surrogate_pairs", kFolder, L"Talvane \U0001F3B6\\\U00020BB7\U00029E3D", L"\U0001F3B5 आवाज़.exe"},
    {1252, "surrogate_pairs_in_a_drive_root", kDriveRoot, L"", L"\U00020BB7\U0001F3B5.exe"},
    {65001, "surrogate_pairs_in_a_drive_root", kDriveRoot, L"", L"\U00020BB7\U0001F3B5.exe"},
    // A long path in the system's own script, well past 200 units.
    {932, "long_own_script", kOfLength, L"音楽の棚", L"再生.exe", 230},
    // A network share, and the long forms of a local and a share's path.
    {0, "network_share", kShare, L"Talvane Player", L"tlv_send.exe"},
    {0, "long_form", kLongForm, L"Long Form\\Talvane Player", L"tlv_send.exe"},
    {0, "long_form_network_share", kLongFormShare, L"Long Form", L"tlv_send.exe"},
    // The longest path the sender takes, 259 UTF-16 units and the zero, in
    // folders named with a letter of the code page. (A program of one unit
    // more cannot be started by another Windows program at all: CreateProcess
    // refuses its path.)
    {0, "longest_that_fits", kLongestThatFits, L"long", L"tlv_send.exe"},
};

// A letter of each code page's own script for the long folders; 予 and 功
// carry the 0x5C second byte.
struct FillLetterOf {
    UINT codePage;
    const wchar_t *letter;
};
const FillLetterOf kFillLetters[] = {
    {1252, L"ö"}, {1251, L"ж"}, {932, L"予"}, {936, L"音"}, {949, L"음"}, {950, L"功"}, {65001, L"क"},
};

const wchar_t *OwnFillLetter() {
    for (const FillLetterOf &fill : kFillLetters)
        if (fill.codePage == codePage) return fill.letter;
    return NULL;
}

// A page without a letter of its own still gets folders, of a plain letter;
// SystemCodePage.HasItsDataInTheTables says what is missing.
std::wstring FillLetter() {
    return OwnFillLetter() != NULL ? OwnFillLetter() : L"x";
}

// scratch\start\..., made of folders of at most 100 letters, exactly length units long.
std::wstring FolderOfLength(const std::wstring &start, size_t length) {
    std::wstring folder = scratch + L"\\" + start;
    while (folder.size() < length) {
        size_t left = length - folder.size() - 1;   // after the next backslash
        size_t part = left > 100 ? 100 : left;
        if (left > 100 && left - part < 2) part -= 2;   // leave room for one more folder
        if (part == 0) {
            folder += L"x";
            continue;
        }
        folder += L"\\";
        for (size_t i = 0; i < part; i++) folder += FillLetter();
    }
    return folder;
}

void PrintTo(const PathCase &pc, std::ostream *out) {
    *out << pc.name;
}

class PathCases : public testing::TestWithParam<PathCase> {};

TEST_P(PathCases, AnswerAsInAPlainFolder) {
    const PathCase &pc = GetParam();
    if (pc.codePage != 0 && pc.codePage != codePage) GTEST_SKIP() << "for code page " << pc.codePage;
    // folder: where the files are made, by a local path; started: the
    // folder by the path the sender is started with.
    std::wstring folder, started;
    std::wstring start = std::wstring(pc.folder) + WideFromAnsi(std::to_string(codePage));
    switch (pc.place) {
    case kFolder: folder = scratch + L"\\" + pc.folder; break;
    case kDriveRoot:
        if (drive.empty()) GTEST_SKIP() << "no --drive= given";
        // Nothing is made through the letter unless it stands for this run's own folder.
        ASSERT_TRUE(SameFileOrFolder(drive + L"\\", scratch + L"\\drive-root"))
            << Utf8FromWide(drive) << " does not stand for " << Utf8FromWide(scratch) << "\\drive-root";
        folder = drive;
        break;
    case kOfLength: folder = FolderOfLength(start, pc.length - 1 - wcslen(pc.exe)); break;
    case kLongestThatFits: folder = FolderOfLength(start, 259 - 1 - wcslen(pc.exe)); break;
    case kLongForm:
        folder = scratch + L"\\" + pc.folder;
        started = Long(folder);
        break;
    case kShare:
    case kLongFormShare:
        if (share.empty()) GTEST_SKIP() << "no --share= given";
        folder = scratch + L"\\share\\" + pc.folder;
        started = pc.place == kShare ? share + L"\\" + pc.folder : L"\\\\?\\UNC\\" + share.substr(2) + L"\\" + pc.folder;
        break;
    }
    if (started.empty()) started = folder;
    std::wstring exe = started + L"\\" + pc.exe, copy = folder + L"\\" + pc.exe;
    std::wstring index = folder + L"\\tlv.ind";
    SCOPED_TRACE(Utf8FromWide(exe) + " (" + std::to_string(exe.size()) + " UTF-16 units)");
    ASSERT_TRUE(pc.place == kDriveRoot || MakeFolders(folder)) << "cannot make the folder";
    ASSERT_TRUE(CopyFileW(sender.c_str(), Long(copy).c_str(), FALSE)) << "cannot copy the sender: " << GetLastError();

    switch (pc.place) {
    case kFolder:
    case kOfLength:
    case kLongestThatFits:
    case kShare:
    case kLongForm:
    case kLongFormShare:
        ExpectAllAnswers(exe, index);
        break;
    case kDriveRoot: {
        // The folder the drive letter stands for has a parent; its tlv.ind is not read.
        std::wstring above = scratch + L"\\tlv.ind";
        ASSERT_TRUE(WriteIndex(above, HandleLine()));
        ExpectAllAnswers(exe, index);
        DeleteFileW(above.c_str());
        break;
    }
    }
    DeleteFileW(Long(copy).c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, PathCases, testing::ValuesIn(kPathCases),
                         [](const testing::TestParamInfo<PathCase> &info) {
                             return std::string(info.param.name) +
                                    (info.param.codePage ? "_" + std::to_string(info.param.codePage) : "");
                         });

struct TypedWord {
    UINT codePage;
    const wchar_t *word;
};

// Words in the system's own script come back in the invalid-command notice as typed,
// also when their last byte is 0x5C and a closing quote follows it.
const TypedWord kTypedWords[] = {
    {1252, L"Lautstärke"},
    {1251, L"Громкость"},
    {932, L"再生"},
    {932, L"ソ"},
    {932, L"音量 表"},
    {936, L"播放"},
    {936, L"運"},
    {949, L"재생"},
    {950, L"播放"},
    {950, L"功"},
    {65001, L"आवाज़"},
    {65001, L"Громкость"},
    {65001, L"\U0001F3B5音量"},
};

TEST(InvalidCommand, AWordInTheSystemsScriptComesBackAsTyped) {
    std::wstring exe = scratch + L"\\typed\\tlv_send.exe";
    ASSERT_TRUE(MakeFolders(scratch + L"\\typed"));
    ASSERT_TRUE(CopyFileW(sender.c_str(), exe.c_str(), FALSE));
    int checked = 0;
    for (const TypedWord &typed : kTypedWords) {
        if (typed.codePage != codePage) continue;
        std::wstring word = typed.word;
        SCOPED_TRACE(Utf8FromWide(word));
        ExpectNotice(Send(exe, QuotedArgument(word)), L"" TLV_TEXT_INVALID_PREFIX + word);
        ExpectNotice(Send(exe, L"\"" + word + L"\""), L"" TLV_TEXT_INVALID_PREFIX + word);
        checked++;
    }
    EXPECT_GT(checked, 0) << "no word for code page " << codePage;
}

// Generated names (tests/e2e/generated_names.cpp): --names=N of them from
// --seed=S, each made, given the sender and a tlv.ind, and started as the
// oracle says, which it checks. One start of the sender per name (two for a
// folder ending in a dot or a blank), in this one process: Wine's process
// starts are what a name costs.
unsigned generatedNames;
uint64_t generatedSeed;

// Whether text written in the code page comes back as it was.
bool PageWrites(UINT page, const std::wstring &text) {
    BOOL defaulted = FALSE;
    bool utf8 = page == CP_UTF8;
    int bytes = WideCharToMultiByte(page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, text.c_str(), (int)text.size(), NULL, 0,
                                    NULL, utf8 ? NULL : &defaulted);
    return bytes > 0 && !defaulted;
}

std::string AnsiIn(UINT page, const std::wstring &text) {
    int bytes = WideCharToMultiByte(page, 0, text.c_str(), (int)text.size(), NULL, 0, NULL, NULL);
    std::string out(bytes > 0 ? bytes : 0, '\0');
    if (bytes > 0) WideCharToMultiByte(page, 0, text.c_str(), (int)text.size(), &out[0], bytes, NULL, NULL);
    return out;
}

// Makes each folder of the name below the base, in the long form, which also
// makes a name ending in a dot or a blank as it is written.
bool MakeNameFolders(const std::wstring &base, const GeneratedName &name) {
    std::wstring folder = base;
    for (const std::wstring &part : name.folders) {
        folder += L"\\" + part;
        CreateDirectoryW(Long(folder).c_str(), NULL);
    }
    return GetFileAttributesW(Long(folder + L"\\").c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether the last folder of the name is in its parent under exactly its
// name: Wine may make a name too long for the Unix file system cut short.
bool FolderListedAs(const std::wstring &base, const GeneratedName &name) {
    if (name.folders.empty()) return true;    // the base itself
    std::wstring folder = FolderOf(name, base);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Long(folder).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return name.folders.empty() || found.cFileName == name.folders.back();
}

// A junction (a mount point) at link to the folder target; 0, or the error
// that refused it.
DWORD MakeJunction(const std::wstring &link, const std::wstring &target) {
    if (!CreateDirectoryW(Long(link).c_str(), NULL) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
    HANDLE handle = CreateFileW(Long(link).c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    // REPARSE_DATA_BUFFER's mount point form: the NT path, then the printed one.
    std::wstring substitute = L"\\??\\" + target;
    std::vector<WORD> data(8 + substitute.size() + target.size() + 2, 0);
    WORD *words = data.data();
    DWORD *tag = (DWORD *)words;
    *tag = IO_REPARSE_TAG_MOUNT_POINT;
    WORD substituteBytes = (WORD)(substitute.size() * 2), printBytes = (WORD)(target.size() * 2);
    words[2] = (WORD)(8 + substituteBytes + 2 + printBytes + 2);    // the data after the first 8 bytes
    words[4] = 0;
    words[5] = substituteBytes;
    words[6] = (WORD)(substituteBytes + 2);
    words[7] = printBytes;
    memcpy(words + 8, substitute.c_str(), substituteBytes);
    memcpy(words + 8 + substitute.size() + 1, target.c_str(), printBytes);
    DWORD returned = 0;
    BOOL made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, words, 8 + words[2], NULL, 0, &returned, NULL);
    DWORD error = made ? 0 : GetLastError();
    CloseHandle(handle);
    if (error == 0 && GetFileAttributesW((link + L"\\tlv.ind").c_str()) == INVALID_FILE_ATTRIBUTES) error = ERROR_PATH_NOT_FOUND;
    return error;
}

std::string NameForReport(const GeneratedName &name, const std::wstring &exe) {
    std::string kinds;
    for (const std::string &kind : name.kinds) kinds += (kinds.empty() ? "" : " ") + kind;
    return "generated name " + std::to_string(name.index) + " of seed " + std::to_string(generatedSeed) +
           ", code page " + std::to_string(codePage) + " [" + kinds + "]: " + Utf8FromWide(exe) + " (" +
           std::to_string(exe.size()) + " UTF-16 units; as a literal " + WideLiteral(exe) + ")";
}

// Sees the answer the oracle names, in the run of a sender started directly.
void ExpectAnswer(const SenderRun &run, NameAnswer answer) {
    switch (answer) {
    case kAnswerDelivered: ExpectDelivered(run); break;
    case kAnswerWindowNotFound: ExpectNotice(run, WideFromAnsi(WindowNotFoundText(kNoWindow))); break;
    case kAnswerNotRunning: ExpectNotice(run, L"" TLV_TEXT_NOT_RUNNING); break;
    }
}

std::wstring SystemProgram(const wchar_t *name) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\" + name;
}

// Through the command interpreter only the message can be seen; it may come
// after the interpreter has ended.
void ExpectDeliveredThrough(SenderRun run) {
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u) << run.error;
    AwaitMessages(receiver, &run.messages, 1, 5000);
    ExpectDelivered(run);
}

struct NameTally {
    unsigned answered = 0, notStarted = 0, notMade = 0, notMadeHere = 0;
    std::vector<std::pair<std::string, unsigned>> kinds;
    void Count(const GeneratedName &name) {
        for (const std::string &kind : name.kinds) {
            bool had = false;
            for (auto &entry : kinds)
                if (entry.first == kind) {
                    entry.second++;
                    had = true;
                }
            if (!had) kinds.push_back({kind, 1});
        }
    }
};

// One generated name, from its folders to the sender's answer.
void RunGeneratedName(GeneratedName name, const std::wstring bases[2], NameTally *tally) {
    std::wstring folder = FolderOf(name, bases[name.base]);
    std::wstring exe = folder + L"\\" + name.file, index = folder + L"\\tlv.ind";
    if (!PageWrites(codePage, exe)) name.kinds.push_back("cannot_write");
    tally->Count(name);
    SCOPED_TRACE(NameForReport(name, exe));
    JudgeName(&name, exe);
    if (name.outcome == kOutcomeNotMade) {
        // The oracle says Wine cannot make it: then it must not be there as named.
        MakeNameFolders(bases[name.base], name);
        EXPECT_FALSE(FolderListedAs(bases[name.base], name)) << "the oracle said: " << name.why;
        tally->notMade++;
        return;
    }
    ASSERT_TRUE(MakeNameFolders(bases[name.base], name)) << "cannot make the folders: " << GetLastError();
    ASSERT_TRUE(FolderListedAs(bases[name.base], name)) << "the folder is not listed under its name";
    ASSERT_TRUE(CopyFileW(sender.c_str(), Long(exe).c_str(), FALSE)) << "cannot copy the sender: " << GetLastError();

    // The path the sender is started by.
    std::wstring start = exe;
    if (name.start == kByShortForm) {
        wchar_t shortForm[1024];
        DWORD units = GetShortPathNameW(Long(exe).c_str(), shortForm, 1024);
        std::wstring got = units > 0 && units < 1024 ? std::wstring(shortForm) : std::wstring();
        if (got.compare(0, 4, L"\\\\?\\") == 0) got = got.substr(4);
        if (got.empty() || got == exe) {
            // No short names on this volume (a setting of NTFS): the path itself.
            printf("[ note     ] no short form of %s here: started by its path\n", Utf8FromWide(exe).c_str());
        } else {
            start = got;
        }
    }
    if (name.start == kThroughJunction) {
        std::wstring link = bases[kBaseScratch] + L"\\junction " + WideFromAnsi(std::to_string(name.index));
        ASSERT_TRUE(WriteIndex(index, "0\r\n"));    // something to find through the junction
        DWORD error = MakeJunction(link, folder);
        DeleteFileW(Long(index).c_str());
        if (error != 0) {
            // Wine makes no junction (error 50, not supported): the name still runs, by its path.
            printf("[ note     ] no junction can be made here (error %lu): generated name %u started by its path\n",
                   (unsigned long)error, name.index);
            tally->notMadeHere++;
        } else {
            start = link + L"\\" + name.file;
        }
    }
    JudgeName(&name, start);
    SCOPED_TRACE(start == exe ? std::string("started by that path") : "started as " + Utf8FromWide(start));

    // The folder's tlv.ind, as the player leaves it.
    switch (name.answer) {
    case kAnswerDelivered:
        ASSERT_EQ(tlv_publish(receiver, Long(folder).c_str()).status, TLV_PUBLISH_DONE);
        break;
    case kAnswerWindowNotFound:    // a player that ended without withdrawing its file
        ASSERT_TRUE(WriteIndex(index, std::string(kNoWindow) + "\r\n"));
        break;
    case kAnswerNotRunning:
        ASSERT_EQ(tlv_publish(receiver, Long(folder).c_str()).status, TLV_PUBLISH_DONE);
        ASSERT_EQ(tlv_withdraw(Long(folder).c_str()).status, TLV_PUBLISH_DONE);
        break;
    }

    if (name.outcome == kOutcomeNotStarted || name.outcome == kOutcomeAnswerIfStarted) {
        SenderRun run = RunSender(start, kCommand, std::wstring(), receiver);
        if (name.outcome == kOutcomeAnswerIfStarted && run.started) {
            SCOPED_TRACE("started, so it must answer: " + name.why);
            EXPECT_FALSE(run.timedOut);
            EXPECT_EQ(run.exitCode, 0u);
            ExpectAnswer(run, name.answer);
            tally->answered++;
        } else {
            EXPECT_FALSE(run.started) << "the oracle said: " << name.why;
            EXPECT_TRUE(run.messages.empty());
            tally->notStarted++;
        }
    } else {
        tally->answered++;
        // Quoted as a user quotes a path for cmd, whose own signs (& , ( = ^ ...) it may hold.
        std::wstring commandLine = L"\"" + start + L"\" " + kCommand;
        switch (name.start) {
        case kByPath:
        case kByShortForm:
        case kThroughJunction: ExpectAnswer(Send(start, kCommand), name.answer); break;
        case kByCommandLine:
            ExpectDeliveredThrough(RunSender(SystemProgram(L"cmd.exe"), L"/d /c \"" + commandLine + L"\"",
                                             std::wstring(), receiver));
            break;
        case kByBatchFile: {
            // A batch file holds text in the console's (OEM) code page; a
            // path it cannot write is given on cmd's command line instead.
            UINT oem = GetOEMCP();
            if (!PageWrites(oem, commandLine)) {
                SCOPED_TRACE("OEM code page " + std::to_string(oem) + " cannot write the path: by cmd's command line");
                ExpectDeliveredThrough(RunSender(SystemProgram(L"cmd.exe"), L"/d /c \"" + commandLine + L"\"",
                                                 std::wstring(), receiver));
                break;
            }
            std::wstring batch = bases[kBaseScratch] + L"\\send.bat";
            // In a batch file a percent sign is written twice.
            std::string line;
            for (char byte : AnsiIn(oem, commandLine)) line += byte == '%' ? std::string("%%") : std::string(1, byte);
            ASSERT_TRUE(WriteFileBytes(batch, "@" + line + "\r\n"));
            ExpectDeliveredThrough(RunSender(SystemProgram(L"cmd.exe"), L"/d /c \"" + QuotedArgument(batch) + L"\"",
                                             std::wstring(), receiver));
            break;
        }
        }
    }
    DeleteFileW(Long(exe).c_str());
    DeleteFileW(Long(index).c_str());
}

TEST(GeneratedNames, AnswerAsTheOracleSays) {
    if (generatedNames == 0) GTEST_SKIP() << "no --names= given (tools/fuzz.sh names N; a fixed batch runs in the "
                                             "suites of the pages tests/CMakeLists.txt names)";
    std::wstring bases[2] = {scratch + L"\\generated", drive};
    ASSERT_TRUE(MakeFolders(bases[kBaseScratch]));
    if (!drive.empty()) {
        ASSERT_TRUE(SameFileOrFolder(drive + L"\\", scratch + L"\\drive-root"))
            << Utf8FromWide(drive) << " does not stand for " << Utf8FromWide(scratch) << "\\drive-root";
    }
    size_t baseLengths[2] = {bases[kBaseScratch].size(), drive.size()};
    NameTally tally;
    DWORD began = GetTickCount();
    for (unsigned i = 0; i < generatedNames; i++) {
        RunGeneratedName(GenerateName(generatedSeed, codePage, i, baseLengths), bases, &tally);
    }
    DWORD took = GetTickCount() - began;
    printf("[ names    ] seed %llu, code page %u: %u names in %lu ms (%lu ms a name): %u answered, %u not started "
           "(as the oracle says), %u not made under Wine (as it says), %u junctions not made here (started by their paths)\n",
           (unsigned long long)generatedSeed, codePage, generatedNames, (unsigned long)took,
           (unsigned long)(took / generatedNames), tally.answered, tally.notStarted, tally.notMade, tally.notMadeHere);
    std::string kinds;
    for (const auto &entry : tally.kinds) kinds += " " + entry.first + " " + std::to_string(entry.second) + ",";
    printf("[ names    ] by kind:%s\n", kinds.c_str());
    fflush(stdout);
}

// The page's folder in a script it cannot write: its "cannot_write" row, or,
// where the page writes every script, its row of other scripts; NULL without one.
const PathCase *OtherScriptRow() {
    for (const PathCase &pc : kPathCases)
        if (pc.codePage == codePage && pc.place == kFolder &&
            (strcmp(pc.name, "cannot_write") == 0 || strcmp(pc.name, "other_scripts") == 0))
            return &pc;
    return NULL;
}

// A code page added to tests/e2e/code_pages.txt needs its data in the tables
// above; the run for it says which is missing.
TEST(SystemCodePage, HasItsDataInTheTables) {
    bool word = false, ownScript = false, driveRoot = false;
    for (const TypedWord &typed : kTypedWords) word = word || typed.codePage == codePage;
    for (const PathCase &pc : kPathCases) {
        ownScript = ownScript || (pc.codePage == codePage && pc.place == kFolder);
        driveRoot = driveRoot || (pc.codePage == codePage && pc.place == kDriveRoot);
    }
    bool otherScript = OtherScriptRow() != NULL;
    std::string missing;
    if (!word) missing += "\n  kTypedWords: a word in the page's own script";
    if (!ownScript) missing += "\n  kPathCases: a folder and file name in the page's own script (place kFolder)";
    if (!driveRoot) missing += "\n  kPathCases: a file name in the page's own script in a drive root (place kDriveRoot)";
    if (!otherScript)
        missing += "\n  kPathCases: a \"cannot_write\" row, a folder in a script the page lacks (place kFolder; "
                   "\"other_scripts\" where the page writes every script)";
    if (OwnFillLetter() == NULL) missing += "\n  kFillLetters: a letter of the page's own script";
    EXPECT_EQ(missing, "") << "code page " << codePage << " has no data in tests/e2e/code_page_test.cpp:" << missing;
}

// The pages of tests/e2e/code_pages.txt, as the build read them (--listed=).
std::vector<UINT> listedPages;

// A page with data in the tables above runs only with a line of its own in
// tests/e2e/code_pages.txt, which makes its suite; without one its data is
// never run, and nothing else would say so.
TEST(SystemCodePage, EveryPageWithDataIsInTheList) {
    std::vector<UINT> withData;
    for (const TypedWord &typed : kTypedWords) withData.push_back(typed.codePage);
    for (const PathCase &pc : kPathCases) withData.push_back(pc.codePage);
    for (const FillLetterOf &fill : kFillLetters) withData.push_back(fill.codePage);
    ASSERT_FALSE(listedPages.empty()) << "the suite was started without --listed=";
    for (UINT page : withData)
        EXPECT_TRUE(page == 0 || std::find(listedPages.begin(), listedPages.end(), page) != listedPages.end())
            << "code page " << page << " has data in tests/e2e/code_page_test.cpp but no line in "
            << "tests/e2e/code_pages.txt, so no suite runs it";
}

// The player's publisher in a folder whose name the system code page cannot
// write (the page's "cannot_write" row, or, where the page writes every
// script, its row of other scripts): the sender finds what it published.
TEST(Publisher, PublishesInAFolderTheCodePageCannotWrite) {
    const PathCase *row = OtherScriptRow();
    if (row == NULL) GTEST_SKIP() << "no folder of another script for code page " << codePage;
    std::wstring folder = scratch + L"\\published\\" + row->folder, exe = folder + L"\\tlv_send.exe";
    SCOPED_TRACE(Utf8FromWide(folder));
    ASSERT_TRUE(MakeFolders(folder));
    ASSERT_TRUE(CopyFileW(sender.c_str(), exe.c_str(), FALSE));
    ASSERT_EQ(tlv_publish(receiver, folder.c_str()).status, TLV_PUBLISH_DONE);
    ExpectDelivered(Send(exe, kCommand));
    ASSERT_EQ(tlv_withdraw(folder.c_str()).status, TLV_PUBLISH_DONE);
    ExpectNotice(Send(exe, kCommand), L"" TLV_TEXT_NOT_RUNNING);
    DeleteFileW(exe.c_str());
}

// The run is only worth something under the code page it was started for.
TEST(SystemCodePage, IsTheOneAskedFor) {
    EXPECT_EQ(GetACP(), codePage);
    EXPECT_FALSE(IsWindow((HWND)(ULONG_PTR)strtoul(kNoWindow, NULL, 10))) << kNoWindow << " names a window";
}

bool TakeOption(const char *argument, const char *name, std::string *value) {
    size_t length = strlen(name);
    if (strncmp(argument, name, length) != 0) return false;
    *value = argument + length;
    return true;
}

std::wstring Backslashes(std::wstring path) {
    for (wchar_t &c : path)
        if (c == L'/') c = L'\\';
    return path;
}

// The receiver for a sender started by another way than CreateProcess (a
// path past the limit, which no Windows program can start, or one traced by
// Wine): publishes its handle into each index file named, then answers the
// sender's boxes and about box, whichever process shows them, and prints what
// it saw, until FIRST_INDEX.stop appears.
int HoldReceiver(int seconds, int count, char **indexPaths) {
    receiver = CreateReceiverWindow();
    // Published as a player publishes it; long paths in their long form.
    std::vector<std::wstring> folders;
    for (int i = 0; i < count; i++) {
        std::wstring path = WideFromAnsi(indexPaths[i]);
        folders.push_back(Long(path.substr(0, path.find_last_of(L'\\'))));
        if (tlv_publish(receiver, folders.back().c_str()).status != TLV_PUBLISH_DONE) {
            fprintf(stderr, "cannot publish %s\n", indexPaths[i]);
            return 1;
        }
    }
    std::string stop = std::string(indexPaths[0]) + ".stop";
    DWORD start = GetTickCount();
    while (GetTickCount() - start < (DWORD)seconds * 1000 && GetFileAttributesA(stop.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::vector<ReceivedMessage> messages;
        AwaitMessages(receiver, &messages, 1, 0);
        for (const ReceivedMessage &message : messages)
            printf("message: wParam 0x%08lX lParam 0x%08lX\n", (unsigned long)message.wParam,
                   (unsigned long)message.lParam);
        for (HWND box = FindWindowA("#32770", TLV_TEXT_TITLE); box != NULL; box = FindWindowA("#32770", TLV_TEXT_TITLE)) {
            if (!IsWindowVisible(box)) break;
            wchar_t text[256] = L"";
            GetDlgItemTextW(box, 0xFFFF, text, 256);
            printf("box: %s\n", Utf8FromWide(text).c_str());
            SendMessageA(box, WM_COMMAND, IDOK, 0);
        }
        for (HWND box = FindWindowA("#32770", "About " TLV_TEXT_TITLE); box != NULL && IsWindowVisible(box);
             box = FindWindowA("#32770", "About " TLV_TEXT_TITLE)) {
            printf("about box\n");
            SendMessageA(box, WM_COMMAND, IDOK, 0);
        }
        fflush(stdout);
        Sleep(10);
    }
    for (const std::wstring &folder : folders) tlv_withdraw(folder.c_str());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string seconds;
    if (argc >= 3 && TakeOption(argv[1], "--hold-receiver=", &seconds))
        return HoldReceiver(atoi(seconds.c_str()), argc - 2, argv + 2);
    testing::InitGoogleTest(&argc, argv);
    FileCoveragePerTest();
    std::string page, exe, folder, letter, server, listed, windows, names, seed;
    for (int i = 1; i < argc; i++) {
        if (TakeOption(argv[i], "--code-page=", &page) || TakeOption(argv[i], "--sender=", &exe) ||
            TakeOption(argv[i], "--scratch=", &folder) || TakeOption(argv[i], "--drive=", &letter) ||
            TakeOption(argv[i], "--share=", &server) || TakeOption(argv[i], "--listed=", &listed) ||
            TakeOption(argv[i], "--windows=", &windows) || TakeOption(argv[i], "--names=", &names) ||
            TakeOption(argv[i], "--seed=", &seed))
            continue;
        fprintf(stderr, "unknown argument %s\n", argv[i]);
        return 2;
    }
    if (page.empty() || exe.empty() || folder.empty()) {
        fprintf(stderr, "usage: code_page_test --code-page=N --sender=EXE --scratch=FOLDER "
                        "[--listed=PAGE,PAGE... (the pages of code_pages.txt)] [--drive=D: (standing for FOLDER\\drive-root)] [--share=//SERVER/SHARE (standing for "
                        "FOLDER\\share)] [--names=N --seed=S (generated names)] [--windows=\"NAME GETVERSION RTLGETVERSION KIND\" (a line of windows_versions.txt: "
                        "the Windows version the run must be under, or it fails)] [gtest options]\n");
        return 2;
    }
    codePage = (UINT)strtoul(page.c_str(), NULL, 10);
    generatedNames = (unsigned)strtoul(names.c_str(), NULL, 10);
    generatedSeed = strtoull(seed.c_str(), NULL, 10);
    for (const char *at = listed.c_str(); *at != 0;) {
        char *end;
        listedPages.push_back((UINT)strtoul(at, &end, 10));
        if (end == at || (*end != ',' && *end != 0)) {
            fprintf(stderr, "--listed= takes code pages separated by commas, not %s\n", listed.c_str());
            return 2;
        }
        at = *end == ',' ? end + 1 : end;
    }
    sender = Backslashes(WideFromAnsi(exe));
    scratch = Backslashes(WideFromAnsi(folder));
    drive = WideFromAnsi(letter);
    share = Backslashes(WideFromAnsi(server));
    if (GetFileAttributesW(sender.c_str()) == INVALID_FILE_ATTRIBUTES) {
        fprintf(stderr, "no sender at %s\n", exe.c_str());
        return 2;
    }
    if (!windows.empty() && !CheckPresentedWindowsVersion(windows)) return 1;
    printf("[ sender   ] %s, under system code page %u\n", exe.c_str(), GetACP());
    fflush(stdout);
    CreateDirectoryW(scratch.c_str(), NULL);
    receiver = CreateReceiverWindow();
    if (receiver == NULL) {
        fprintf(stderr, "cannot create the receiver window\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}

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

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "box_texts.h"
#include "coverage_per_test.h"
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
    std::string page, exe, folder, letter, server, listed, windows;
    for (int i = 1; i < argc; i++) {
        if (TakeOption(argv[i], "--code-page=", &page) || TakeOption(argv[i], "--sender=", &exe) ||
            TakeOption(argv[i], "--scratch=", &folder) || TakeOption(argv[i], "--drive=", &letter) ||
            TakeOption(argv[i], "--share=", &server) || TakeOption(argv[i], "--listed=", &listed) ||
            TakeOption(argv[i], "--windows=", &windows))
            continue;
        fprintf(stderr, "unknown argument %s\n", argv[i]);
        return 2;
    }
    if (page.empty() || exe.empty() || folder.empty()) {
        fprintf(stderr, "usage: code_page_test --code-page=N --sender=EXE --scratch=FOLDER "
                        "[--listed=PAGE,PAGE... (the pages of code_pages.txt)] [--drive=D: (standing for FOLDER\\drive-root)] [--share=//SERVER/SHARE (standing for "
                        "FOLDER\\share)] [--windows=\"NAME GETVERSION RTLGETVERSION KIND\" (a line of windows_versions.txt: "
                        "the Windows version the run must be under, or it fails)] [gtest options]\n");
        return 2;
    }
    codePage = (UINT)strtoul(page.c_str(), NULL, 10);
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

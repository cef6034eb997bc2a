// End-to-end tests of the real tlv_send.exe under Windows: its boxes, its message, its exit status.
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include <gtest/gtest.h>

#include "box_texts.h"
#include "coverage_per_test.h"
#include "e2e_checks.h"
#include "run_report.h"
#include "talvane_command.h"
#include "windows_version.h"

HWND receiver;
TestFiles files;

Scratch MakeScratch(const std::string &name) {
    Scratch scratch;
    scratch.folder = files.scratch + "\\" + name;
    CreateDirectoryA(files.scratch.c_str(), NULL);
    CreateDirectoryA(scratch.folder.c_str(), NULL);
    scratch.exe = scratch.folder + "\\tlv_send.exe";
    scratch.indexPath = scratch.folder + "\\tlv.ind";
    CopyFileA(files.sender.c_str(), scratch.exe.c_str(), FALSE);
    DeleteFileA(scratch.indexPath.c_str());
    return scratch;
}

FILETIME LastWriteTime(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

// What the checks compare of the index file: its size and its first MiB, so
// that files of gigabytes cost no more than small ones; plus its write time.
std::string IndexFingerprint(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == NULL) return "absent";
    std::string head(1 << 20, '\0');
    head.resize(fread(&head[0], 1, head.size(), file));
    long long size = _fseeki64(file, 0, SEEK_END) == 0 ? _ftelli64(file) : -1;
    fclose(file);
    return std::to_string(size) + ":" + head;
}

SenderRun Send(const Scratch &scratch, const std::string &arguments) {
    std::string before = IndexFingerprint(scratch.indexPath);
    FILETIME writtenBefore = LastWriteTime(scratch.indexPath);
    SenderRun run = RunSender(scratch.exe, arguments, scratch.folder, receiver);
    std::string after = IndexFingerprint(scratch.indexPath);
    FILETIME writtenAfter = LastWriteTime(scratch.indexPath);
    EXPECT_TRUE(after == before) << "tlv.ind changed, appeared or vanished";
    EXPECT_EQ(CompareFileTime(&writtenBefore, &writtenAfter), 0) << "tlv.ind was written";
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    return run;
}

std::string Arguments(const std::vector<std::string> &arguments) {
    std::string line;
    for (size_t i = 0; i < arguments.size(); i++) line += (i ? " " : "") + QuotedArgument(arguments[i]);
    return line;
}

std::string WineVersion() {
    typedef const char *(__cdecl * VersionCall)();
    VersionCall version = (VersionCall)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version");
    return version != NULL ? version() : "";
}

namespace {

// The pictures a box's icon is compared with, drawn by this process.
struct IconPictures {
    std::vector<uint32_t> own;      // group 1 of the sender's file, as its LoadIconA loads it
    std::vector<uint32_t> error;    // the system's error icon
    std::vector<std::vector<uint32_t>> stock;   // the system's other icons, none of which a box should show
};
IconPictures pictures;

std::wstring WideFullPath(const std::string &path) {
    return FullPath(WideFromAnsi(path));
}

void LoadIconPictures() {
    HMODULE file = LoadLibraryExW(WideFullPath(files.sender).c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    HICON own = file == NULL ? NULL : (HICON)LoadImageA(file, MAKEINTRESOURCEA(1), IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0);
    if (own != NULL) pictures.own = IconPicture(own);
    pictures.error = IconPicture(LoadIconA(NULL, (LPCSTR)IDI_HAND));
    for (LPCSTR stock : {(LPCSTR)IDI_APPLICATION, (LPCSTR)IDI_WINLOGO, (LPCSTR)IDI_EXCLAMATION,
                         (LPCSTR)IDI_ASTERISK, (LPCSTR)IDI_QUESTION})
        pictures.stock.push_back(IconPicture(LoadIconA(NULL, stock)));
}

// The share of pixels that agree within a small tolerance per channel.
double Agreement(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
    if (a.size() != b.size() || a.empty()) return 0;
    size_t same = 0;
    for (size_t i = 0; i < a.size(); i++) {
        bool close = true;
        for (int shift = 0; shift < 24; shift += 8)
            close = close && abs((int)(a[i] >> shift & 0xFF) - (int)(b[i] >> shift & 0xFF)) <= 24;
        if (close) same++;
    }
    return (double)same / a.size();
}

std::string DescribeControls(const SeenBox &box) {
    std::string text;
    for (const SeenControl &control : box.controls)
        text += "\n  " + control.className + " id " + std::to_string(control.id) + (control.visible ? "" : " hidden") +
                (control.text.empty() ? "" : " " + Printable(control.text));
    return text;
}

}  // namespace

// A box as a person sees it. The sender passes no owner window, one OK button
// and, for a notice, the error icon; the shell's about box and the plain box
// that stands in for it show the program's own icon (group 1).
void ExpectBoxAsSeen(const SeenBox &box, ExpectedIcon icon) {
    EXPECT_EQ(box.owner, (HWND)NULL) << "the box has an owner window";
    bool wine = !WineVersion().empty();
    std::vector<const SeenControl *> buttons;
    for (const SeenControl &control : box.controls) {
        if (control.className != "Button" || !control.visible) continue;
        // Wine's shell about box has a button of Wine's own for its licence,
        // worded in the system's language.
        if (wine && box.isAbout && control.id == 97) continue;
        buttons.push_back(&control);
    }
    ASSERT_EQ(buttons.size(), 1u) << "the box should have one button, OK; it has:" << DescribeControls(box);
    // The button's id was seen under Wine; Windows numbers it as it pleases.
    // Its word is the system's, in the system's language: "OK" in English.
    if (wine) EXPECT_EQ(buttons[0]->id, IDOK) << DescribeControls(box);
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_ENGLISH) EXPECT_EQ(buttons[0]->text, "OK");
    ASSERT_NE(box.icon, (HICON)NULL) << "no icon:" << DescribeControls(box);
    // Under Wine each process has icons of its own, and this one cannot draw
    // the sender's; tests/e2e/on_screen_test.cpp reads those from a display.
    if (box.iconPicture.empty()) return;
    const std::vector<uint32_t> &expected = icon == kErrorIcon ? pictures.error : pictures.own;
    std::vector<std::vector<uint32_t>> others = pictures.stock;
    others.push_back(icon == kErrorIcon ? pictures.own : pictures.error);
    EXPECT_GT(Agreement(box.iconPicture, expected), 0.97)
        << (icon == kErrorIcon ? "not the error icon" : "not the program's own icon");
    for (size_t i = 0; i < others.size(); i++)
        EXPECT_LT(Agreement(box.iconPicture, others[i]), 0.9) << "the box shows another icon (" << i << ")";
}

std::vector<std::string> LinesOf(const std::string &text, const std::string &skip) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (skip.empty() || line.compare(0, skip.size(), skip) != 0) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

bool BoxesShowHere() {
    static const bool seen = ThisDesktop().seen;
    return seen;
}

std::vector<std::string> NoticeTexts(const SenderRun &run) {
    std::vector<std::string> texts;
    if (BoxesShowHere()) {
        for (const SeenBox &box : run.boxes) texts.push_back(box.text);
        return texts;
    }
    std::string error = run.error;
    if (error.size() >= 2 && error.compare(error.size() - 2, 2, "\r\n") == 0) error.resize(error.size() - 2);
    if (!error.empty()) texts.push_back(error);
    return texts;
}

// A line of the sender's ends within its one second for the write; more is a wait.
void ExpectLines(const SenderRun &run, const std::string &lines) {
    EXPECT_TRUE(run.boxes.empty()) << "a box where no one sees it: " << (run.boxes.empty() ? "" : run.boxes[0].caption);
    EXPECT_TRUE(run.error == lines) << "on standard error: " << Printable(run.error) << ", expected "
                                    << Printable(lines);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_LT(run.milliseconds, 5000u) << "it did not end at once";
}

void ExpectNotice(const SenderRun &run, const std::string &text) {
    if (!BoxesShowHere()) return ExpectLines(run, text + "\r\n");
    EXPECT_EQ(run.error, "") << "a line on standard error besides the box";
    ASSERT_EQ(run.boxes.size(), 1u) << "expected one box saying " << Printable(text);
    const SeenBox &box = run.boxes[0];
    EXPECT_FALSE(box.isAbout);
    EXPECT_EQ(box.caption, TLV_TEXT_TITLE);
    EXPECT_EQ(Printable(box.text), Printable(text));
    ExpectBoxAsSeen(box, kErrorIcon);
    EXPECT_TRUE(run.messages.empty());
}

void ExpectAbout(const SenderRun &run) {
    if (!BoxesShowHere()) return ExpectLines(run, TLV_TEXT_TITLE "\r\n" TLV_TEXT_ABOUT "\r\n");
    EXPECT_EQ(run.error, "") << "a line on standard error besides the box";
    ASSERT_EQ(run.boxes.size(), 1u);
    const SeenBox &box = run.boxes[0];
    const std::string other = TLV_TEXT_ABOUT;
    EXPECT_TRUE(box.isAbout) << DescribeControls(box);
    // The shell words the caption in the system's language around the
    // application's name: "About Talvane" in English.
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_ENGLISH) EXPECT_EQ(box.caption, "About " TLV_TEXT_TITLE);
    else EXPECT_NE(box.caption.find(TLV_TEXT_TITLE), std::string::npos) << box.caption;
    if (!WineVersion().empty()) {
        EXPECT_EQ(box.application, TLV_TEXT_TITLE);
        EXPECT_EQ(box.text, other);
    } else {
        // The shell lays its box out as the system pleases: the other text
        // must be there, whole, in one of its texts.
        bool shown = false;
        for (const SeenControl &control : box.controls) shown = shown || (control.visible && control.text == other);
        EXPECT_TRUE(shown) << "the box does not show " << Printable(other) << ":" << DescribeControls(box);
    }
    ExpectBoxAsSeen(box, kOwnIcon);
    EXPECT_TRUE(run.messages.empty());
}

void ExpectDelivered(const SenderRun &run, uint32_t wParam, uint32_t lParam) {
    EXPECT_TRUE(run.boxes.empty()) << "box: " << (run.boxes.empty() ? "" : run.boxes[0].text);
    EXPECT_EQ(run.error, "") << "on standard error";
    ASSERT_EQ(run.messages.size(), 1u);
    const ReceivedMessage &message = run.messages[0];
    EXPECT_EQ(message.message, (UINT)WM_NULL);
    EXPECT_EQ((uint32_t)message.wParam, wParam) << std::hex << message.wParam;
    EXPECT_EQ((uint32_t)message.lParam, lParam) << std::hex << message.lParam;
    // The player's header reads the message as it arrived, wide parameters and all.
    TlvCommand command;
    EXPECT_EQ(tlv_decode((unsigned long)message.wParam, (unsigned long)message.lParam, &command), 1);
    unsigned long w, l;
    tlv_encode(command.code, command.value, command.bytes, &w, &l);
    EXPECT_EQ(w, (unsigned long)wParam);
    EXPECT_EQ(l, (unsigned long)lParam);
}

std::string HandleLine() {
    return DecimalHandle(receiver) + "\r\n";
}

namespace {

// The five ways a pass can end.
TEST(Outcomes, About) {
    Scratch scratch = MakeScratch("about");
    WriteFileBytes(scratch.indexPath, HandleLine());
    ExpectAbout(Send(scratch, ""));
    ExpectAbout(Send(scratch, "\"\" SETVOL 55"));
}

TEST(Outcomes, InvalidCommandShowsTheWordAsTyped) {
    Scratch scratch = MakeScratch("invalid");
    ExpectNotice(Send(scratch, "Plays"), TLV_TEXT_INVALID_PREFIX "Plays");
    ExpectNotice(Send(scratch, "\"PLAY \" 5"), TLV_TEXT_INVALID_PREFIX "PLAY ");
}

TEST(Outcomes, NotRunningWithoutAnIndexFile) {
    Scratch scratch = MakeScratch("not-running");
    ExpectNotice(Send(scratch, "SETVOL 55"), TLV_TEXT_NOT_RUNNING);
    ExpectNotice(Send(scratch, "stop"), TLV_TEXT_NOT_RUNNING);
}

TEST(Outcomes, WindowNotFound) {
    Scratch scratch = MakeScratch("not-found");
    struct Row {
        const char *content;
        const char *number;     // as the notice shows it
    } rows[] = {
        {"", "0"},
        {"\r\n12345\r\n", "0"},
        {"4294967295\r\n", "4294967295"},
        {"-1", "4294967295"},
        {"2147483648", "2147483648"},
        {"&H80000001", "2147483649"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(Printable(row.content));
        WriteFileBytes(scratch.indexPath, row.content);
        ExpectNotice(Send(scratch, "SETVOL 55"), WindowNotFoundText(row.number));
    }
}

TEST(Outcomes, Delivered) {
    Scratch scratch = MakeScratch("delivered");
    WriteFileBytes(scratch.indexPath, HandleLine());
    ExpectDelivered(Send(scratch, "SETVOL 55"), 0x00370006, 0);
}

// The icons a person sees: each box's icon drawn from its handle and compared
// with the icon expected, where the system lets one process draw another's.
TEST(BoxIcons, ShowTheExpectedPictures) {
    SKIP_WHERE_NO_BOX_SHOWS();
    Scratch scratch = MakeScratch("icons");
    SenderRun about = Send(scratch, "");
    ASSERT_EQ(about.boxes.size(), 1u);
    if (about.boxes[0].icon != NULL && about.boxes[0].iconPicture.empty())
        GTEST_SKIP() << "[wine] another program's icon cannot be drawn here"
                     << (WineVersion().empty() ? "" : " (under Wine each program has icons of its own)")
                     << ": every box's icon is checked to be there, its picture is not";
    ExpectAbout(about);
    ExpectNotice(Send(scratch, "Plays"), TLV_TEXT_INVALID_PREFIX "Plays");
    ExpectNotice(Send(scratch, "STOP"), TLV_TEXT_NOT_RUNNING);
    WriteFileBytes(scratch.indexPath, "7\r\n");
    ExpectNotice(Send(scratch, "STOP"), WindowNotFoundText("7"));
}

// The pictures compared with must tell the icons apart, or the check above
// would pass whatever icon a box showed.
TEST(BoxIcons, ExpectedPicturesTellTheIconsApart) {
    ASSERT_FALSE(pictures.own.empty()) << "no icon group 1 in " << files.sender;
    ASSERT_FALSE(pictures.error.empty()) << "the system's error icon cannot be drawn";
    EXPECT_LT(Agreement(pictures.own, pictures.error), 0.9);
    for (size_t i = 0; i < pictures.stock.size(); i++) {
        SCOPED_TRACE("stock icon " + std::to_string(i));
        EXPECT_LT(Agreement(pictures.own, pictures.stock[i]), 0.9);
        EXPECT_LT(Agreement(pictures.error, pictures.stock[i]), 0.9);
    }
}

// SHELL32 is loaded only for the about box. Wine's loader is told to refuse
// it to programs named tlv_send.exe for as long as this lasts: a command is
// delivered all the same, and the about box falls back to a plain box with the
// same texts and the program's icon.
struct Shell32Refused {
    Shell32Refused() {
        HKEY key;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kOverrides, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) == 0) {
            RegSetValueExA(key, "shell32", 0, REG_SZ, (const BYTE *)"", 1);
            RegCloseKey(key);
        }
    }
    ~Shell32Refused() {
        RegDeleteKeyA(HKEY_CURRENT_USER, kOverrides);
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\tlv_send.exe");
    }
    static constexpr const char *kOverrides = "Software\\Wine\\AppDefaults\\tlv_send.exe\\DllOverrides";
};

// The refusal is a setting of Wine's loader; Windows has none like it. The
// setting is the user's for every tlv_send.exe: where the user has settings of
// their own for it, the case would change them, and skips instead.
#define SKIP_UNLESS_UNDER_WINE()                                                                        \
    if (WineVersion().empty())                                                                          \
        GTEST_SKIP() << "[windows] refusing SHELL32 to one program needs Wine's loader settings; Windows loads it always"; \
    if (HasKey("Software\\Wine\\AppDefaults\\tlv_send.exe"))                                               \
    GTEST_SKIP() << "[here] this Wine holds settings of the user's own for tlv_send.exe "                        \
                    "(HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\tlv_send.exe), which the case would change"

bool HasKey(const char *name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

TEST(WithoutShell32, CommandsAreDelivered) {
    SKIP_UNLESS_UNDER_WINE();
    Scratch scratch = MakeScratch("no-shell32");
    WriteFileBytes(scratch.indexPath, HandleLine());
    Shell32Refused refused;
    ExpectDelivered(Send(scratch, "SETVOL 55"), 0x00370006, 0);
}

TEST(WithoutShell32, AboutFallsBackToAPlainBox) {
    SKIP_UNLESS_UNDER_WINE();
    Scratch scratch = MakeScratch("no-shell32-about");
    Shell32Refused refused;
    SenderRun run = Send(scratch, "");
    // Where no box shows, the about box's text is the same line with or without the shell.
    if (!BoxesShowHere()) return ExpectAbout(run);
    ASSERT_EQ(run.boxes.size(), 1u);
    const SeenBox &box = run.boxes[0];
    EXPECT_FALSE(box.isAbout);
    EXPECT_EQ(box.caption, TLV_TEXT_TITLE);
    EXPECT_EQ(box.text, TLV_TEXT_ABOUT);
    ExpectBoxAsSeen(box, kOwnIcon);
    EXPECT_TRUE(run.messages.empty());
}

// A drive letter that stands for a folder while it lives, as "subst" makes
// one: the first free letter from Z: down, for this user only.
struct MappedDrive {
    explicit MappedDrive(const std::string &folder) : target(WideFullPath(folder)) {
        DWORD used = GetLogicalDrives();
        for (wchar_t letter = L'Z'; letter >= L'D' && name.empty(); letter--) {
            std::wstring candidate = std::wstring(1, letter) + L":";
            if (!(used & (1u << (letter - L'A'))) && DefineDosDeviceW(0, candidate.c_str(), target.c_str()))
                name = candidate;
        }
    }
    ~MappedDrive() {
        if (!name.empty()) DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, name.c_str(), target.c_str());
    }
    std::wstring target, name;
};

// An executable in the root folder of a drive looks for tlv.ind in that root,
// and only there: the folder the drive letter stands for (the scratch
// folder's "drive-root", mapped by with_drive_letter.sh or by this program)
// has a parent, whose tlv.ind must not be read.
TEST(DriveRoot, IndexFileIsLookedForInTheRoot) {
    if (files.drive.empty() && !files.mapDrive) GTEST_SKIP() << "[here] no --drive= or --map-drive given";
    Scratch scratch = MakeScratch("drive-root");
    std::unique_ptr<MappedDrive> mapped;
    std::string drive = files.drive;
    if (drive.empty()) {
        mapped.reset(new MappedDrive(scratch.folder));
        if (mapped->name.empty()) GTEST_SKIP() << "[here] no drive letter could be mapped here (DefineDosDevice failed)";
        drive = AnsiFromWide(mapped->name);
        // Wine takes the call, but its drive letters are the links in its
        // prefix: a letter mapped this way reaches no file.
        if (!SameFileOrFolder(WideFromAnsi(drive + "\\tlv_send.exe"), WideFromAnsi(scratch.exe)))
            GTEST_SKIP() << "[wine] a drive letter mapped by DefineDosDevice does not reach its folder here"
                         << (WineVersion().empty() ? "" : " (under Wine drive letters are the prefix's links)");
    }
    Scratch root = {drive + "\\", drive + "\\tlv_send.exe", drive + "\\tlv.ind"};
    // Nothing is written through the letter unless it stands for this case's own folder.
    ASSERT_TRUE(SameFileOrFolder(WideFromAnsi(root.exe), WideFromAnsi(scratch.exe))) << drive << " does not stand for " << scratch.folder;

    WriteFileBytes(files.scratch + "\\tlv.ind", HandleLine());
    ExpectNotice(Send(root, "SETVOL 55"), TLV_TEXT_NOT_RUNNING);
    WriteFileBytes(root.indexPath, HandleLine());
    ExpectDelivered(Send(root, "SETVOL 55"), 0x00370006, 0);
    WriteFileBytes(root.indexPath, "7\r\n");
    ExpectNotice(Send(root, "SETVOL 55"), WindowNotFoundText("7"));
    DeleteFileA((files.scratch + "\\tlv.ind").c_str());
}

// Every line of the translation case file, through the command line and the real message.
std::vector<TranslationCase> LoadTranslationCases() {
    std::vector<TranslationCase> cases;
    std::string error;
    ReadTranslationCases(files.data + "/translation_cases.txt", &cases, &error);
    return cases;
}

class TranslationCases : public testing::TestWithParam<TranslationCase> {};

TEST_P(TranslationCases, ArriveAsTheirMessage) {
    const TranslationCase &tc = GetParam();
    SCOPED_TRACE("line " + std::to_string(tc.line) + ": " + PrintableArguments(tc.arguments));
    // A command line reaches the sender through the system's code page: bytes
    // that are no text in it cannot be typed on this system at all.
    for (const std::string &argument : tc.arguments)
        if (AnsiFromWide(WideFromAnsi(argument)) != argument)
            GTEST_SKIP() << "[here] its bytes are no text in this system's code page " << GetACP();
    static Scratch scratch = MakeScratch("translation");
    WriteFileBytes(scratch.indexPath, HandleLine());
    SenderRun run = Send(scratch, Arguments(tc.arguments));
    switch (tc.kind) {
    case kExpectAbout: ExpectAbout(run); break;
    case kExpectInvalid: ExpectNotice(run, TLV_TEXT_INVALID_PREFIX + tc.invalidText); break;
    case kExpectMessage: ExpectDelivered(run, tc.wParam, tc.lParam); break;
    }
}

INSTANTIATE_TEST_SUITE_P(File, TranslationCases, testing::ValuesIn(LoadTranslationCases()),
                         [](const testing::TestParamInfo<TranslationCase> &info) {
                             return "line" + std::to_string(info.param.line);
                         });

TEST(TranslationCaseFile, Reads) {
    EXPECT_GT(LoadTranslationCases().size(), 24u);
}

// The index case file through the real C runtime's text mode: each handle is
// one that can name no window (IndexCaseFile.NumbersNameNoWindow of the unit
// tests holds the file to that), so the notice shows the number that was read,
// the same on every run whatever other programs' windows exist.
std::vector<IndexCase> LoadIndexCases() {
    std::vector<IndexCase> cases;
    std::string error;
    ReadIndexCases(files.data + "/index_cases.txt", &cases, &error);
    return cases;
}

class IndexCases : public testing::TestWithParam<IndexCase> {};

TEST_P(IndexCases, ShowTheHandleRead) {
    const IndexCase &ic = GetParam();
    SCOPED_TRACE("line " + std::to_string(ic.line) + ": " + Printable(ic.content));
    ASSERT_FALSE(IsWindow((HWND)(ULONG_PTR)ic.handle))
        << "the number " << ic.handle << " names a window here: index_cases.txt must give only numbers that can name none";
    static Scratch scratch = MakeScratch("index");
    WriteFileBytes(scratch.indexPath, ic.content);
    ExpectNotice(Send(scratch, "STOP"), WindowNotFoundText(std::to_string(ic.handle)));
}

INSTANTIATE_TEST_SUITE_P(File, IndexCases, testing::ValuesIn(LoadIndexCases()),
                         [](const testing::TestParamInfo<IndexCase> &info) {
                             return "line" + std::to_string(info.param.line);
                         });

TEST(IndexCaseFile, Reads) {
    EXPECT_GT(LoadIndexCases().size(), 24u);
}

// The receiver's real handle written in the ways the token rules allow.
TEST(IndexFile, FormsOfTheRealHandleDeliver) {
    Scratch scratch = MakeScratch("index-forms");
    std::string handle = DecimalHandle(receiver);
    char hex[16];
    snprintf(hex, sizeof hex, "&H%lX", (unsigned long)(ULONG_PTR)receiver);
    std::string forms[] = {
        handle, handle + "\r\n", handle + "\n", "  \t" + handle + " \r\nrest", "\"" + handle + "\"",
        handle + "\x1A" "999", handle + ",1,2", handle + ".0", hex, "+" + handle,
        std::string(22 - handle.size(), '0') + handle + "99",
    };
    for (const std::string &form : forms) {
        SCOPED_TRACE(Printable(form));
        WriteFileBytes(scratch.indexPath, form);
        ExpectDelivered(Send(scratch, "PAUSE"), 0x00000003, 0);
    }
}

// Arguments with * or ? become the names of the files they match, in the
// sender's current folder; a pattern that matches nothing stays as typed.
TEST(Wildcards, ExpandToMatchingFileNames) {
    Scratch scratch = MakeScratch("wildcards");
    WriteFileBytes(scratch.indexPath, HandleLine());
    WriteFileBytes(scratch.folder + "\\42.vol", "");
    WriteFileBytes(scratch.folder + "\\STOP", "");
    struct Row {
        const char *arguments;
        uint32_t wParam, lParam;
    } rows[] = {
        {"SETVOL *.vol", 0x002A0006, 0},       // became 42.vol
        {"SETVOL 4?.vol", 0x002A0006, 0},
        {"SETVOL *.none", 0x00000006, 0},      // stayed *.none: no number
        {"STO?", 0x00000002, 0},               // the command word itself came from a file name
        {"SETVOL \"*.vol\"", 0x002A0006, 0},   // quotes do not stop the expansion
        {"ST*P?", 0x00000002, 0},              // a ? at the end may match no character, as in Windows' own matching
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments);
        ExpectDelivered(Send(scratch, row.arguments), row.wParam, row.lParam);
    }
    ExpectNotice(Send(scratch, "ST*Q?"), TLV_TEXT_INVALID_PREFIX "ST*Q?");
}

}  // namespace

// The machine a Windows executable is built for, from its PE header.
std::string MachineOf(const std::string &path) {
    std::string bytes;
    if (!ReadFileBytes(path, &bytes) || bytes.size() < 0x40) return "unreadable";
    uint32_t pe = *(const uint32_t *)&bytes[0x3C];
    if (pe + 6 > bytes.size()) return "not a PE file";
    uint16_t machine = *(const uint16_t *)&bytes[pe + 4];
    if (machine == 0x014C) return "32-bit x86";
    if (machine == 0x8664) return "64-bit x86-64";
    return "machine " + std::to_string(machine);
}

// Says which file this run tests, and from which side: the output of every
// run names the sender it ran, its size, its machine and its SHA-256.
std::vector<std::string> ReportFiles() {
    std::string bytes;
    ReadFileBytes(files.sender, &bytes);
    std::wstring full = WideFullPath(files.sender);
    std::string sha256 = Sha256OfFile(full);
    printf("[ sender   ] %s: %zu bytes, %s, SHA-256 %s\n", files.sender.c_str(), bytes.size(),
           MachineOf(files.sender).c_str(), sha256.c_str());
    printf("[ receiver ] this test program, %d-bit\n", (int)(sizeof(void *) * 8));
    DesktopKind desktop = ThisDesktop();
    printf("[ desktop  ] %s: %s\n", desktop.seen ? "seen" : "unseen, the box tests check the lines instead",
           desktop.why.c_str());
    fflush(stdout);
    std::vector<std::string> heading = {"run: the sender below posting to this test program's window, a " +
                                        std::to_string(sizeof(void *) * 8) + "-bit receiver"};
    for (const std::string &fact : SystemFacts()) heading.push_back(fact);
    heading.push_back("sender: " + Utf8FromWide(full));
    heading.push_back("sender size: " + std::to_string(bytes.size()) + " bytes, " + MachineOf(files.sender));
    heading.push_back("sender SHA-256: " + (sha256.empty() ? std::string("could not be computed") : sha256));
    return heading;
}

// The scratch folder by a full name that the tests' ANSI calls and the
// scripts they write can use: the folder given, else its short name, else a
// folder in the user's temporary folder. The self-test kit may lie in a folder
// whose name the system's code page cannot write; its programs name it only
// by relative paths, and their scratch files need a name that can be written.
std::string WritableScratch(const std::string &given) {
    auto writable = [](const std::wstring &name) { return !name.empty() && WideFromAnsi(AnsiFromWide(name)) == name; };
    std::vector<std::wstring> candidates = {WideFullPath(given)};
    wchar_t temporary[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    if (length > 0 && length <= MAX_PATH) {
        std::wstring leaf = WideFromAnsi(given.substr(given.find_last_of("\\/") + 1));
        candidates.push_back(std::wstring(temporary, length) + (leaf.empty() ? L"tlv_send-e2e" : leaf));
    }
    for (const std::wstring &folder : candidates) {
        CreateDirectoryW(folder.c_str(), NULL);
        if (writable(folder)) return AnsiFromWide(folder);
        wchar_t shortName[32768];
        length = GetShortPathNameW(folder.c_str(), shortName, 32768);
        if (length > 0 && length < 32768 && writable(shortName)) return AnsiFromWide(shortName);
    }
    return "";
}

bool TakeOption(const char *argument, const char *name, std::string *value) {
    size_t length = strlen(name);
    if (strncmp(argument, name, length) != 0) return false;
    *value = argument + length;
    return true;
}

const char kUsage[] =
    "usage: sender_e2e_test --sender=EXE --scratch=FOLDER --data=FOLDER --guide=FILE --night-bat=FILE\n"
    "           [--probe-gap=EXE] [--failing-calls=EXE] [--drive=D: (standing for FOLDER\\drive-root) | --map-drive]\n"
    "           [--results=FILE] [--windows=\"NAME GETVERSION RTLGETVERSION KIND\" (a line of windows_versions.txt:\n"
    "           the Windows version the run must be under, or it fails)] [gtest options]\n"
    "       sender_e2e_test --total=FILE   (counts the results in FILE and prints the closing line)\n"
    "       sender_e2e_test --runs-x64     (says whether this Windows runs x64 programs: exit status 0 yes,\n"
    "                                       1 no, 2 cannot tell, and one line why)\n";

std::wstring ThisProgram() {
    wchar_t self[32768];
    DWORD length = GetModuleFileNameW(NULL, self, 32768);
    return std::wstring(self, length < 32768 ? length : 0);
}

// The publishing tests' helper processes, which take their folder in UTF-16.
int PublisherMode(int argc, char **argv) {
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == NULL || count != argc) return -1;
    HWND first = (HWND)(ULONG_PTR)strtoul(argv[3], NULL, 10), second = (HWND)(ULONG_PTR)strtoul(argv[4], NULL, 10);
    return Republish(wide[2], first, second, argc == 6 ? atoi(argv[5]) : -1);
}

int main(int argc, char **argv) {
    if (argc == 5 && strcmp(argv[1], "--rewrite-index") == 0) return RewriteIndexFile(argv[2], argv[3], atoi(argv[4]));
    if ((argc == 6 && strcmp(argv[1], "--republish") == 0) || (argc == 5 && strcmp(argv[1], "--publish-forever") == 0))
        return PublisherMode(argc, argv);
    if (argc == 2 && strcmp(argv[1], "--count-messages") == 0) return CountMessagesUntilClosed();
    if (argc == 3 && strcmp(argv[1], "--other-window") == 0) return HoldOtherWindow(atoi(argv[2]));
    std::string total;
    if (argc == 2 && TakeOption(argv[1], "--total=", &total)) return TotalResults(total);
    if (argc == 2 && strcmp(argv[1], "--runs-x64") == 0) {
        X64Answer answer = RunsX64Programs();
        printf("%s\n", X64Sentence(answer).c_str());
        return answer.verdict;
    }
    // This program's own options come out first: the case files must be
    // known before GoogleTest makes its list of tests.
    std::vector<char *> rest(1, argv[0]);
    std::string windows;
    for (int i = 1; i < argc; i++) {
        if (TakeOption(argv[i], "--sender=", &files.sender) || TakeOption(argv[i], "--probe-gap=", &files.probeGap) ||
            TakeOption(argv[i], "--failing-calls=", &files.failingCalls) ||
            TakeOption(argv[i], "--scratch=", &files.scratch) || TakeOption(argv[i], "--drive=", &files.drive) ||
            TakeOption(argv[i], "--data=", &files.data) || TakeOption(argv[i], "--guide=", &files.userGuide) ||
            TakeOption(argv[i], "--night-bat=", &files.nightBat) || TakeOption(argv[i], "--results=", &files.results) ||
            TakeOption(argv[i], "--windows=", &windows))
            continue;
        if (strcmp(argv[i], "--map-drive") == 0) {
            files.mapDrive = true;
            continue;
        }
        rest.push_back(argv[i]);
    }
    int restCount = (int)rest.size();
    rest.push_back(NULL);
    testing::InitGoogleTest(&restCount, rest.data());
    FileCoveragePerTest();
    if (restCount > 1) {
        fprintf(stderr, "unknown argument %s\n%s", rest[1], kUsage);
        return 2;
    }
    if (files.sender.empty() || files.scratch.empty() || files.data.empty() || files.userGuide.empty() ||
        files.nightBat.empty()) {
        fprintf(stderr, "%s", kUsage);
        return 2;
    }
    if (GetFileAttributesA(files.sender.c_str()) == INVALID_FILE_ATTRIBUTES) {
        fprintf(stderr, "no sender at %s\n", files.sender.c_str());
        return 2;
    }
    if (!windows.empty() && !CheckPresentedWindowsVersion(windows)) return 1;
    std::string scratch = WritableScratch(files.scratch);
    if (scratch.empty()) {
        fprintf(stderr, "no folder for scratch files has a name that code page %u can write\n", GetACP());
        return 3;
    }
    files.scratch = scratch;
    std::vector<std::string> heading = ReportFiles();
    heading.push_back("scratch folder: " + Utf8FromWide(WideFromAnsi(files.scratch)));
    LoadIconPictures();
    receiver = CreateReceiverWindow();
    if (receiver == NULL) {
        fprintf(stderr, "cannot create the receiver window\n");
        return 3;
    }
    std::string label = std::to_string(sizeof(void *) * 8) + "-bit receiver";
    if (!files.results.empty() && !StartResultsFile(files.results, label, heading)) {
        fprintf(stderr, "cannot write %s\n", files.results.c_str());
        return 3;
    }
    int status = RUN_ALL_TESTS();
    FinishResultsFile();
    return status;
}

// End-to-end tests of the real tlv_send.exe under Windows: its boxes, its message, its exit status.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <gtest/gtest.h>

#include "e2e_checks.h"
#include "talvane_command.h"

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

void ExpectNotice(const SenderRun &run, const std::string &text) {
    ASSERT_EQ(run.boxes.size(), 1u) << "expected one box saying " << Printable(text);
    const SeenBox &box = run.boxes[0];
    EXPECT_FALSE(box.isAbout);
    EXPECT_EQ(box.caption, "Talvane");
    EXPECT_EQ(Printable(box.text), Printable(text));
    // Wine gives each process its own copy of an icon, so its picture cannot be
    // read from here; on_screen_test reads it from a virtual display instead.
    EXPECT_NE(box.icon, (HICON)NULL) << "no icon";
    EXPECT_TRUE(run.messages.empty());
}

void ExpectAbout(const SenderRun &run) {
    ASSERT_EQ(run.boxes.size(), 1u);
    const SeenBox &box = run.boxes[0];
    EXPECT_TRUE(box.isAbout);
    EXPECT_EQ(box.caption, "About Talvane");
    EXPECT_EQ(box.application, "Talvane");
    EXPECT_EQ(box.text, "Talvane sender\r\nMade by the Talvane Project.");
    EXPECT_NE(box.icon, (HICON)NULL) << "no icon";
    EXPECT_TRUE(run.messages.empty());
}

void ExpectDelivered(const SenderRun &run, uint32_t wParam, uint32_t lParam) {
    EXPECT_TRUE(run.boxes.empty()) << "box: " << (run.boxes.empty() ? "" : run.boxes[0].text);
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
    ExpectNotice(Send(scratch, "Plays"), "Invalid command: Plays");
    ExpectNotice(Send(scratch, "\"PLAY \" 5"), "Invalid command: PLAY ");
}

TEST(Outcomes, NotRunningWithoutAnIndexFile) {
    Scratch scratch = MakeScratch("not-running");
    ExpectNotice(Send(scratch, "SETVOL 55"), "Talvane isn't running.");
    ExpectNotice(Send(scratch, "stop"), "Talvane isn't running.");
}

TEST(Outcomes, WindowNotFound) {
    Scratch scratch = MakeScratch("not-found");
    struct Row {
        const char *content;
        const char *notice;
    } rows[] = {
        {"", "Window 0 not found."},
        {"\r\n12345\r\n", "Window 0 not found."},
        {"4294967295\r\n", "Window 4294967295 not found."},
        {"-1", "Window 4294967295 not found."},
        {"2147483648", "Window 2147483648 not found."},
        {"&H80000001", "Window 2147483649 not found."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(Printable(row.content));
        WriteFileBytes(scratch.indexPath, row.content);
        ExpectNotice(Send(scratch, "SETVOL 55"), row.notice);
    }
}

TEST(Outcomes, Delivered) {
    Scratch scratch = MakeScratch("delivered");
    WriteFileBytes(scratch.indexPath, HandleLine());
    ExpectDelivered(Send(scratch, "SETVOL 55"), 0x00370006, 0);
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

TEST(WithoutShell32, CommandsAreDelivered) {
    Scratch scratch = MakeScratch("no-shell32");
    WriteFileBytes(scratch.indexPath, HandleLine());
    Shell32Refused refused;
    ExpectDelivered(Send(scratch, "SETVOL 55"), 0x00370006, 0);
}

TEST(WithoutShell32, AboutFallsBackToAPlainBox) {
    Scratch scratch = MakeScratch("no-shell32-about");
    Shell32Refused refused;
    SenderRun run = Send(scratch, "");
    ASSERT_EQ(run.boxes.size(), 1u);
    const SeenBox &box = run.boxes[0];
    EXPECT_FALSE(box.isAbout);
    EXPECT_EQ(box.caption, "Talvane");
    EXPECT_EQ(box.text, "Talvane sender\r\nMade by the Talvane Project.");
    EXPECT_NE(box.icon, (HICON)NULL) << "no icon";
    EXPECT_TRUE(run.messages.empty());
}

// An executable in the root folder of a drive looks for tlv.ind in that root,
// and only there: the folder the drive letter stands for (the scratch
// folder's "drive-root", mapped by with_drive_letter.sh) has a parent, whose
// tlv.ind must not be read.
TEST(DriveRoot, IndexFileIsLookedForInTheRoot) {
    if (files.drive.empty()) GTEST_SKIP() << "no --drive= given";
    Scratch scratch = MakeScratch("drive-root");
    Scratch root = {files.drive + "\\", files.drive + "\\tlv_send.exe", files.drive + "\\tlv.ind"};
    ASSERT_NE(GetFileAttributesA(root.exe.c_str()), INVALID_FILE_ATTRIBUTES) << files.drive << " is not the drive-root folder";

    WriteFileBytes(files.scratch + "\\tlv.ind", HandleLine());
    ExpectNotice(Send(root, "SETVOL 55"), "Talvane isn't running.");
    WriteFileBytes(root.indexPath, HandleLine());
    ExpectDelivered(Send(root, "SETVOL 55"), 0x00370006, 0);
    WriteFileBytes(root.indexPath, "7\r\n");
    ExpectNotice(Send(root, "SETVOL 55"), "Window 7 not found.");
    DeleteFileA((files.scratch + "\\tlv.ind").c_str());
}

// Every line of the translation case file, through the command line and the real message.
std::vector<TranslationCase> LoadTranslationCases() {
    std::vector<TranslationCase> cases;
    std::string error;
    ReadTranslationCases(std::string(TLV_TEST_DATA_DIR) + "/translation_cases.txt", &cases, &error);
    return cases;
}

class TranslationCases : public testing::TestWithParam<TranslationCase> {};

TEST_P(TranslationCases, ArriveAsTheirMessage) {
    const TranslationCase &tc = GetParam();
    SCOPED_TRACE("line " + std::to_string(tc.line) + ": " + PrintableArguments(tc.arguments));
    static Scratch scratch = MakeScratch("translation");
    WriteFileBytes(scratch.indexPath, HandleLine());
    SenderRun run = Send(scratch, Arguments(tc.arguments));
    switch (tc.kind) {
    case kExpectAbout: ExpectAbout(run); break;
    case kExpectInvalid: ExpectNotice(run, "Invalid command: " + tc.invalidText); break;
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
// one that names no window, so the notice shows the number that was read.
std::vector<IndexCase> LoadIndexCases() {
    std::vector<IndexCase> cases;
    std::string error;
    ReadIndexCases(std::string(TLV_TEST_DATA_DIR) + "/index_cases.txt", &cases, &error);
    return cases;
}

class IndexCases : public testing::TestWithParam<IndexCase> {};

TEST_P(IndexCases, ShowTheHandleRead) {
    const IndexCase &ic = GetParam();
    SCOPED_TRACE("line " + std::to_string(ic.line) + ": " + Printable(ic.content));
    if (IsWindow((HWND)(ULONG_PTR)ic.handle)) GTEST_SKIP() << "the handle names a window here";
    static Scratch scratch = MakeScratch("index");
    WriteFileBytes(scratch.indexPath, ic.content);
    ExpectNotice(Send(scratch, "STOP"), "Window " + std::to_string(ic.handle) + " not found.");
}

INSTANTIATE_TEST_SUITE_P(File, IndexCases, testing::ValuesIn(LoadIndexCases()),
                         [](const testing::TestParamInfo<IndexCase> &info) {
                             return "line" + std::to_string(info.param.line);
                         });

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
    ExpectNotice(Send(scratch, "ST*Q?"), "Invalid command: ST*Q?");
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
// run names the sender it ran, its size and its machine.
void ReportFiles() {
    std::string bytes;
    ReadFileBytes(files.sender, &bytes);
    printf("[ sender   ] %s: %zu bytes, %s\n", files.sender.c_str(), bytes.size(), MachineOf(files.sender).c_str());
    printf("[ receiver ] this test program, %d-bit\n", (int)(sizeof(void *) * 8));
    fflush(stdout);
}

bool TakeOption(const char *argument, const char *name, std::string *value) {
    size_t length = strlen(name);
    if (strncmp(argument, name, length) != 0) return false;
    *value = argument + length;
    return true;
}

int main(int argc, char **argv) {
    if (argc == 5 && strcmp(argv[1], "--rewrite-index") == 0) return RewriteIndexFile(argv[2], argv[3], atoi(argv[4]));
    if (argc == 3 && strcmp(argv[1], "--other-window") == 0) return HoldOtherWindow(atoi(argv[2]));
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; i++) {
        if (TakeOption(argv[i], "--sender=", &files.sender) || TakeOption(argv[i], "--probe-gap=", &files.probeGap) ||
            TakeOption(argv[i], "--scratch=", &files.scratch) || TakeOption(argv[i], "--drive=", &files.drive))
            continue;
        fprintf(stderr, "unknown argument %s\n", argv[i]);
        return 2;
    }
    if (files.sender.empty() || files.probeGap.empty() || files.scratch.empty()) {
        fprintf(stderr, "usage: sender_e2e_test --sender=EXE --probe-gap=EXE --scratch=FOLDER [--drive=D: (standing for FOLDER\\drive-root)] [gtest options]\n");
        return 2;
    }
    if (GetFileAttributesA(files.sender.c_str()) == INVALID_FILE_ATTRIBUTES) {
        fprintf(stderr, "no sender at %s\n", files.sender.c_str());
        return 2;
    }
    ReportFiles();
    receiver = CreateReceiverWindow();
    if (receiver == NULL) {
        fprintf(stderr, "cannot create the receiver window\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}

// Hostile command lines and index files, and many senders at once, through the real tlv_send.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <set>

#include "box_texts.h"
#include "e2e_checks.h"

namespace {

// A notice of the window check, with any number.
bool IsWindowNotFound(const std::string &text) {
    const std::string prefix = TLV_TEXT_WINDOW_PREFIX, suffix = TLV_TEXT_WINDOW_SUFFIX;
    if (text.size() <= prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string digits = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    return digits.size() <= 10 && digits.find_first_not_of("0123456789") == std::string::npos &&
           (digits == "0" || digits[0] != '0');
}

// One of the five endings, whatever it is: status 0, and one box (or, where
// no box shows, its line) or one message, not both.
void ExpectSomeOutcome(const SenderRun &run) {
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_LE(run.boxes.size() + (run.error.empty() ? 0 : 1) + run.messages.size(), 1u);
}

TEST(HostileCommandLines, EndInTheirOutcome) {
    Scratch scratch = MakeScratch("hostile-lines");
    WriteFileBytes(scratch.indexPath, HandleLine());
    // Close to the longest command line Windows starts a program with.
    ExpectDelivered(Send(scratch, "SETVOL 55 " + std::string(32000, 'x')), 0x00370006, 0);
    ExpectDelivered(Send(scratch, "SETVOL " + std::string(32000, '9')), 0x80000006, 0);
    std::string longWord(32000, 'Q');
    ExpectNotice(Send(scratch, longWord), TLV_TEXT_INVALID_PREFIX + longWord);

    std::string high;
    for (int byte = 0x80; byte <= 0xFF; byte++) high += (char)byte;
    ExpectDelivered(Send(scratch, "SETVOL " + QuotedArgument(high)), 0x00000006, 0);
    // The word as the system's code page carries it to the sender: every byte
    // in a single-byte code page such as 1252; in a double-byte one such as
    // 932 the bytes that form no character there come out otherwise.
    std::string word = AnsiFromWide(WideFromAnsi("PLAY" + high));
    ExpectNotice(Send(scratch, QuotedArgument("PLAY" + high)), TLV_TEXT_INVALID_PREFIX + word);

    ExpectDelivered(Send(scratch, "PLAY 1 2 3 true 4 5 6 7 8 9 10 11 12"), 0x00010001, 0x28010302);
    ExpectDelivered(Send(scratch, "SETVOL \"   \""), 0x00000006, 0);
    ExpectDelivered(Send(scratch, "SETVOL \"\t\t\""), 0x00000006, 0);
    ExpectNotice(Send(scratch, "\"  \" 5"), TLV_TEXT_INVALID_PREFIX "  ");
}

TEST(HostileIndexFiles, AFolderNamedLikeTheFileIsNoReceiver) {
    Scratch scratch = MakeScratch("index-folder");
    ASSERT_TRUE(CreateDirectoryA(scratch.indexPath.c_str(), NULL));
    SenderRun run = RunSender(scratch.exe, "STOP", scratch.folder, receiver);
    EXPECT_EQ(run.exitCode, 0u);
    ExpectNotice(run, TLV_TEXT_NOT_RUNNING);
    RemoveDirectoryA(scratch.indexPath.c_str());
}

TEST(HostileIndexFiles, AFileHeldWithoutSharingIsNoReceiver) {
    Scratch scratch = MakeScratch("index-locked");
    WriteFileBytes(scratch.indexPath, HandleLine());
    HANDLE held = CreateFileA(scratch.indexPath.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ExpectNotice(Send(scratch, "STOP"), TLV_TEXT_NOT_RUNNING);
    CloseHandle(held);
    ExpectDelivered(Send(scratch, "STOP"), 0x00000002, 0);
}

// Sparse files of 1 GiB and of 3 GiB, beyond what a 32-bit file offset holds.
TEST(HostileIndexFiles, HugeFilesAreReadOnlyToTheirFirstToken) {
    Scratch scratch = MakeScratch("index-huge");
    for (long long gibibytes : {1, 3}) {
        SCOPED_TRACE(std::to_string(gibibytes) + " GiB");
        WriteFileBytes(scratch.indexPath, HandleLine());
        HANDLE file = CreateFileA(scratch.indexPath.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // Sparse where the file system has such files (NTFS does), so that
        // the gibibytes take no room on the user's disk.
        DWORD returned = 0;
        DeviceIoControl(file, FSCTL_SET_SPARSE, NULL, 0, NULL, 0, &returned, NULL);
        LARGE_INTEGER size;
        size.QuadPart = gibibytes << 30;
        ASSERT_TRUE(SetFilePointerEx(file, size, NULL, FILE_BEGIN) && SetEndOfFile(file));
        CloseHandle(file);
        ExpectDelivered(Send(scratch, "SETVOL 55"), 0x00370006, 0);
    }
    DeleteFileA(scratch.indexPath.c_str());
}

TEST(HostileIndexFiles, NoiseAndEndlessLinesEndInANotice) {
    Scratch scratch = MakeScratch("index-noise");
    std::string noise;
    unsigned state = 12345;
    for (int i = 0; i < 65536; i++) {
        state = state * 1103515245u + 12345u;
        noise += (char)(state >> 23);
    }
    struct Row {
        std::string content;
        const char *number;     // the number the notice shows; NULL: any window-not-found notice
    } rows[] = {
        {noise, NULL},
        {std::string(1 << 20, '7'), "4294967295"},
        {std::string(1 << 20, 'a'), "0"},
        // Wine reads a handle whose upper half is 0 as "any generation" of
        // the window with that number, so a small number such as 42 can name
        // a window here; 65535 would be the last of about 32 000 windows.
        {std::string(1 << 20, ' ') + "65535", "65535"},
        {std::string(1 << 20, '"'), "0"},
    };
    ASSERT_FALSE(IsWindow((HWND)(ULONG_PTR)65535)) << "65535 names a window here: choose another number";
    for (const Row &row : rows) {
        SCOPED_TRACE(Printable(row.content));
        WriteFileBytes(scratch.indexPath, row.content);
        SenderRun run = Send(scratch, "PAUSE");
        ExpectSomeOutcome(run);
        std::vector<std::string> notices = NoticeTexts(run);
        ASSERT_EQ(notices.size(), 1u);
        if (row.number != NULL) EXPECT_EQ(notices[0], WindowNotFoundText(row.number));
        else EXPECT_TRUE(IsWindowNotFound(notices[0])) << notices[0];
    }
}

// A stale handle that now names another program's window: the message goes
// there, and the sender cannot tell.
TEST(HostileIndexFiles, AnotherProgramsWindowReceivesTheMessage) {
    Scratch scratch = MakeScratch("index-other");
    PROCESS_INFORMATION other = {};
    ASSERT_TRUE(StartProgram(ThisProgram(), L"--other-window 10000", L"", &other));
    // The other program's receiver window, by its class: the process has other
    // top-level windows too (the system gives each thread with windows a hidden
    // input-method window), and a message to one of those is never counted.
    std::vector<HWND> found;
    for (int tries = 0; tries < 200 && found.empty(); tries++) {
        found = TopWindowsOf(other.dwProcessId, kReceiverClass);
        if (found.empty()) Sleep(50);
    }
    ASSERT_EQ(found.size(), 1u);
    WriteFileBytes(scratch.indexPath, DecimalHandle(found[0]));
    SenderRun run = Send(scratch, "STOP");
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(run.messages.empty()) << "the message reached the test's receiver instead";
    WaitForSingleObject(other.hProcess, 20000);
    DWORD received = 0;
    GetExitCodeProcess(other.hProcess, &received);
    EXPECT_EQ(received, 1u) << "the other program's window did not receive the message";
    CloseHandle(other.hThread);
    CloseHandle(other.hProcess);
}

// The index file is gone by the time the sender opens it: a build of the
// sender whose Windows calls delete it right between the probe and the open.
TEST(HostileIndexFiles, RemovedBetweenProbeAndOpen) {
    if (files.probeGap.empty())
        GTEST_SKIP() << "[kit] needs a test build of the sender that removes tlv.ind at that moment (--probe-gap=), "
                        "which the self-test kit does not carry";
    Scratch scratch = MakeScratch("index-gap");
    ASSERT_TRUE(CopyFileA(files.probeGap.c_str(), scratch.exe.c_str(), FALSE));
    WriteFileBytes(scratch.indexPath, HandleLine());
    SenderRun run = RunSender(scratch.exe, "SETVOL 55", scratch.folder, receiver);
    EXPECT_EQ(run.exitCode, 0u);
    ExpectNotice(run, WindowNotFoundText("0"));
    EXPECT_EQ(GetFileAttributesA(scratch.indexPath.c_str()), INVALID_FILE_ATTRIBUTES) << "the gap was not reached";
}

// Windows calls that fail as some system may make them fail, in the sender's
// test build that fails them on request: each ends in the outcome the user
// would still want.
TEST(FailingCalls, EndInTheirOutcome) {
    SKIP_WITHOUT_FAILING_CALLS();
    enum Outcome { kDelivered, kNotRunning, kWindowZero, kPlainAbout };
    struct Row {
        const char *failing;     // TLV_FAILING_CALL
        const char *arguments;
        Outcome outcome;
    } rows[] = {
        // the executable's own path: no folder, so no player either
        {"GetModuleFileNameW", "SETVOL 55", kNotRunning},
        // the path found for the probe, then not for the open: nothing read
        {"GetModuleFileNameW:2", "SETVOL 55", kWindowZero},
        // no KERNEL32 handle, or a Windows without either call: the DLL search stays as it was
        {"GetModuleHandleA", "SETVOL 55", kDelivered},
        {"SetDefaultDllDirectories", "SETVOL 55", kDelivered},
        {"SetDefaultDllDirectories,SetDllDirectoryA", "SETVOL 55", kDelivered},
        {"SetDefaultDllDirectories()", "SETVOL 55", kDelivered},
        // no system folder, no SHELL32, or a SHELL32 without the about box: the plain box
        {"GetSystemDirectoryA", "", kPlainAbout},
        {"LoadLibraryA", "", kPlainAbout},
        {"ShellAboutA", "", kPlainAbout},
    };
    Scratch scratch = MakeScratch("failing-calls");
    ASSERT_TRUE(CopyFileA(files.failingCalls.c_str(), scratch.exe.c_str(), FALSE));
    WriteFileBytes(scratch.indexPath, HandleLine());
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.failing) + " fails; arguments: " + row.arguments);
        SetEnvironmentVariableA("TLV_FAILING_CALL", row.failing);
        SenderRun run = RunSender(scratch.exe, row.arguments, scratch.folder, receiver);
        SetEnvironmentVariableA("TLV_FAILING_CALL", NULL);
        EXPECT_EQ(run.exitCode, 0u);
        switch (row.outcome) {
        case kDelivered: ExpectDelivered(run, 0x00370006, 0); break;
        case kNotRunning: ExpectNotice(run, TLV_TEXT_NOT_RUNNING); break;
        case kWindowZero: ExpectNotice(run, WindowNotFoundText("0")); break;
        case kPlainAbout:
            // Where no box shows, the about box's line is the same with or without the shell.
            if (!BoxesShowHere()) {
                ExpectAbout(run);
                break;
            }
            ASSERT_EQ(run.boxes.size(), 1u);
            EXPECT_FALSE(run.boxes[0].isAbout);
            EXPECT_EQ(run.boxes[0].caption, TLV_TEXT_TITLE);
            EXPECT_EQ(run.boxes[0].text, TLV_TEXT_ABOUT);
            ExpectBoxAsSeen(run.boxes[0], kOwnIcon);
            EXPECT_TRUE(run.messages.empty());
            break;
        }
    }
}

TEST(ManySenders, DeliverOneIntactMessageEach) {
    Scratch scratch = MakeScratch("many");
    WriteFileBytes(scratch.indexPath, HandleLine());
    std::vector<std::string> arguments;
    std::set<std::pair<uint32_t, uint32_t>> expected;
    for (int i = 1; i <= 32; i++) {
        arguments.push_back("PLAY " + std::to_string(i) + " " + std::to_string(200 + i) + " " +
                            std::to_string(i) + " TRUE " + std::to_string(i / 10.0));
        expected.insert({(uint32_t)i << 16 | 1, (uint32_t)i << 24 | 1u << 16 | (uint32_t)i << 8 | (200u + i)});
    }
    std::vector<ReceivedMessage> messages;
    std::vector<SenderRun> runs = RunSenders(scratch.exe, arguments, scratch.folder, receiver, &messages);
    for (const SenderRun &run : runs) {
        EXPECT_TRUE(run.started);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_TRUE(run.boxes.empty()) << run.boxes[0].text;
        EXPECT_EQ(run.error, "");
    }
    std::set<std::pair<uint32_t, uint32_t>> received;
    for (const ReceivedMessage &message : messages) received.insert({(uint32_t)message.wParam, (uint32_t)message.lParam});
    EXPECT_EQ(messages.size(), 32u);
    EXPECT_EQ(received, expected);
}

TEST(ManySenders, WhileTheIndexFileIsRewritten) {
    Scratch scratch = MakeScratch("many-rewritten");
    WriteFileBytes(scratch.indexPath, HandleLine());
    PROCESS_INFORMATION writer = {};
    ASSERT_TRUE(StartProgram(ThisProgram(),
                             WideFromAnsi("--rewrite-index " + QuotedArgument(scratch.indexPath) + " " +
                                          DecimalHandle(receiver) + " 8000"),
                             L"", &writer));
    Sleep(200);

    std::vector<ReceivedMessage> messages;
    size_t delivered = 0, notices = 0;
    for (int round = 0; round < 3; round++) {
        std::vector<SenderRun> runs = RunSenders(scratch.exe, std::vector<std::string>(32, "SETVOL 55"),
                                                 scratch.folder, receiver, &messages);
        for (const SenderRun &run : runs) {
            ExpectSomeOutcome(run);
            for (const std::string &text : NoticeTexts(run)) {
                notices++;
                EXPECT_TRUE(IsWindowNotFound(text) || text == TLV_TEXT_NOT_RUNNING) << text;
            }
        }
    }
    for (const ReceivedMessage &message : messages) {
        delivered++;
        EXPECT_EQ((uint32_t)message.wParam, 0x00370006u);
        EXPECT_EQ((uint32_t)message.lParam, 0u);
    }
    // A sender without a box delivered: to the receiver, or, when it caught a
    // half-written handle that happens to name some other window, to that one.
    EXPECT_LE(delivered + notices, 96u);
    // Its 8 s are a bound, long enough for the rounds on a loaded machine;
    // once they are over, its rewriting tells nothing more.
    TerminateProcess(writer.hProcess, 0);
    WaitForSingleObject(writer.hProcess, 20000);
    CloseHandle(writer.hThread);
    CloseHandle(writer.hProcess);
    printf("[          ] while rewritten: %zu delivered here, %zu notices, %zu delivered to another window\n",
           delivered, notices, 96 - delivered - notices);
}

}  // namespace

int RewriteIndexFile(const char *path, const char *handle, int milliseconds) {
    const std::string forms[] = {
        std::string(handle) + "\r\n", "", std::string("  \"") + handle + "\"\r\n", std::string(handle) + ".0",
        std::string(handle).substr(0, 2),
    };
    DWORD start = GetTickCount();
    for (unsigned i = 0; GetTickCount() - start < (DWORD)milliseconds; i++) {
        FILE *file = fopen(path, "wb");
        if (file == NULL) continue;
        const std::string &form = forms[i % 5];
        for (char c : form) {
            fputc(c, file);
            fflush(file);
        }
        fclose(file);
    }
    return 0;
}

int HoldOtherWindow(int milliseconds) {
    HWND window = CreateReceiverWindow();
    if (window == NULL) return 255;
    std::vector<ReceivedMessage> messages;
    DWORD start = GetTickCount();
    MSG msg;
    while (messages.empty() && GetTickCount() - start < (DWORD)milliseconds) {
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == window && msg.message == WM_NULL) messages.push_back({msg.message, 0, 0});
            else DispatchMessageA(&msg);
        }
        Sleep(5);
    }
    return (int)messages.size();
}

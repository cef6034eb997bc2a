// The player's half of the contract, protocol/tlv_publish.c, against the real tlv_send.exe: senders never catch half a file.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "box_texts.h"
#include "e2e_checks.h"
#include "tlv_publish.h"

namespace {

std::wstring WideFolder(const Scratch &scratch) {
    return FullPath(WideFromAnsi(scratch.folder));
}

std::string IndexContent(const Scratch &scratch) {
    std::string bytes;
    return ReadFileBytes(scratch.indexPath, &bytes) ? bytes : "absent";
}

// Another process's receiver window, which counts the messages it receives
// until it is closed; its exit code is the count.
struct OtherReceiver {
    OtherReceiver() {
        started = StartProgram(ThisProgram(), L"--count-messages", L"", &process);
        for (int tries = 0; started && tries < 200 && window == NULL; tries++) {
            std::vector<HWND> found = TopWindowsOf(process.dwProcessId, kReceiverClass);
            if (!found.empty()) window = found[0];
            else Sleep(50);
        }
    }
    // Closes the window and gives the count; -1 when the process did not end.
    int Count() {
        if (!started) return -1;
        PostMessageA(window, WM_CLOSE, 0, 0);
        DWORD count = (DWORD)-1;
        if (WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &count);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        started = false;
        return (int)count;
    }
    ~OtherReceiver() {
        if (started) Count();
    }
    bool started = false;
    PROCESS_INFORMATION process = {};
    HWND window = NULL;
};

// Many senders while a publisher publishes the receiver's window and another
// program's in turn, as fast as it can: no sender catches half a file, which
// a careless writer's senders do (ManySenders.WhileTheIndexFileIsRewritten
// prints how many), and none delivers anywhere but to one of the two windows.
// A sender that opens tlv.ind at the very moment of the replace meets a
// sharing conflict (the replace holds the old file for deletion, under Windows
// and Wine alike) and, reading nothing, says "isn't running" or "Window 0";
// it never shows a number that was not published.
TEST(Publisher, SendersFindOneOfThePublishedWindows) {
    Scratch scratch = MakeScratch("publish-many");
    OtherReceiver other;
    ASSERT_NE(other.window, (HWND)NULL) << "the other receiver did not come up";
    ASSERT_EQ(tlv_publish(receiver, WideFolder(scratch).c_str()).status, TLV_PUBLISH_DONE);
    PROCESS_INFORMATION publisher = {};
    ASSERT_TRUE(StartProgram(ThisProgram(),
                             L"--republish " + QuotedArgument(WideFolder(scratch)) + L" " +
                                 WideFromAnsi(DecimalHandle(receiver) + " " + DecimalHandle(other.window)) + L" 8000",
                             L"", &publisher));
    Sleep(200);
    std::vector<ReceivedMessage> messages;
    size_t notices = 0;
    for (int round = 0; round < 3; round++) {
        std::vector<SenderRun> runs = RunSenders(scratch.exe, std::vector<std::string>(32, "SETVOL 55"),
                                                 scratch.folder, receiver, &messages);
        for (const SenderRun &run : runs) {
            EXPECT_TRUE(run.started);
            EXPECT_FALSE(run.timedOut);
            EXPECT_EQ(run.exitCode, 0u);
            for (const std::string &text : NoticeTexts(run)) {
                notices++;
                EXPECT_TRUE(text == TLV_TEXT_NOT_RUNNING || text == WindowNotFoundText("0")) << text;
            }
        }
    }
    WaitForSingleObject(publisher.hProcess, 20000);
    DWORD published = 0;
    GetExitCodeProcess(publisher.hProcess, &published);
    CloseHandle(publisher.hThread);
    CloseHandle(publisher.hProcess);
    int there = other.Count();
    for (const ReceivedMessage &message : messages) EXPECT_EQ((uint32_t)message.wParam, 0x00370006u);
    EXPECT_EQ(messages.size() + (size_t)there + notices, 96u) << messages.size() << " here, " << there << " there, "
                                                               << notices << " notices: some delivered elsewhere";
    EXPECT_GT(published, 10u) << "the publisher hardly published";
    printf("[          ] while published %lu times: %zu delivered here, %d there, %zu notices\n",
           (unsigned long)published, messages.size(), there, notices);
}

// A publisher killed at any moment leaves no tlv.ind, the old one or the new
// one; never another content.
TEST(Publisher, KilledAtAnyMomentLeavesTheOldFileOrTheNew) {
    Scratch scratch = MakeScratch("publish-killed");
    const std::string first = DecimalHandle(receiver) + "\r\n", second = "65535\r\n";
    std::wstring arguments = L"--publish-forever " + QuotedArgument(WideFolder(scratch)) + L" " +
                             WideFromAnsi(DecimalHandle(receiver)) + L" 65535";
    unsigned state = 20261213;
    int seen[3] = {0, 0, 0};
    for (int kill = 0; kill < 40; kill++) {
        PROCESS_INFORMATION publisher = {};
        DeleteFileA(scratch.indexPath.c_str());
        ASSERT_TRUE(StartProgram(ThisProgram(), arguments, L"", &publisher));
        // Once it publishes, at a moment of its work that no one chooses.
        for (int waited = 0; waited < 5000 && IndexContent(scratch) == "absent"; waited++) Sleep(1);
        state = state * 1103515245u + 12345u;
        Sleep((state >> 16) % 8);
        TerminateProcess(publisher.hProcess, 9);
        WaitForSingleObject(publisher.hProcess, INFINITE);
        CloseHandle(publisher.hThread);
        CloseHandle(publisher.hProcess);
        std::string content = IndexContent(scratch);
        SCOPED_TRACE("kill " + std::to_string(kill));
        EXPECT_TRUE(content == "absent" || content == first || content == second) << Printable(content);
        seen[content == "absent" ? 0 : content == first ? 1 : 2]++;
    }
    printf("[          ] after 40 kills: %d without tlv.ind, %d naming one window, %d the other\n", seen[0],
           seen[1], seen[2]);
    EXPECT_EQ(seen[0], 0) << "a publisher killed after its first publish left no tlv.ind";
    // The next publish replaces whatever a killed one left, its temporary file included: one is there
    // for sure, as a publisher killed between its write and its replace leaves it (CreateFileW then
    // succeeds with ERROR_ALREADY_EXISTS as its last error, which a publisher must not take for a failure).
    const std::string temporary = scratch.indexPath + ".tmp";
    if (GetFileAttributesA(temporary.c_str()) == INVALID_FILE_ATTRIBUTES)
        ASSERT_TRUE(WriteFileBytes(temporary, "6553"));
    EXPECT_EQ(tlv_publish(receiver, WideFolder(scratch).c_str()).status, TLV_PUBLISH_DONE);
    EXPECT_EQ(IndexContent(scratch), first);
    EXPECT_EQ(GetFileAttributesA(temporary.c_str()), INVALID_FILE_ATTRIBUTES);
    ExpectDelivered(Send(scratch, "SETVOL 55"), 0x00370006, 0);
    EXPECT_EQ(tlv_withdraw(WideFolder(scratch).c_str()).status, TLV_PUBLISH_DONE);
}

// The file's identity on its volume: a new file takes the name at each
// publish, so that no reader ever sees one being written.
std::string FileIdentity(const std::wstring &path) {
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return "none";
    BY_HANDLE_FILE_INFORMATION information = {};
    GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    return std::to_string(information.dwVolumeSerialNumber) + ":" + std::to_string(information.nFileIndexHigh) + ":" +
           std::to_string(information.nFileIndexLow);
}

TEST(Publisher, ReplacesTheFileRatherThanWritingIntoIt) {
    Scratch scratch = MakeScratch("publish-replace");
    std::wstring folder = WideFolder(scratch), index = folder + L"\\tlv.ind";
    ASSERT_EQ(tlv_publish(receiver, folder.c_str()).status, TLV_PUBLISH_DONE);
    std::string before = FileIdentity(index);
    ASSERT_EQ(tlv_publish((HWND)(ULONG_PTR)65535, folder.c_str()).status, TLV_PUBLISH_DONE);
    EXPECT_NE(FileIdentity(index), before) << "the new handle was written into the published file";
    EXPECT_EQ(IndexContent(scratch), "65535\r\n");
    EXPECT_EQ(GetFileAttributesW((index + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(tlv_withdraw(folder.c_str()).status, TLV_PUBLISH_DONE);
    EXPECT_EQ(IndexContent(scratch), "absent");
}

struct HeldFile {
    FILE *file;
    DWORD milliseconds;
};

DWORD WINAPI CloseLater(void *context) {
    HeldFile *held = (HeldFile *)context;
    Sleep(held->milliseconds);
    fclose(held->file);
    return 0;
}

// tlv.ind held open as tlv_send holds it (the C runtime's fopen for reading):
// publish and withdraw wait for it, and report failure when it stays held.
TEST(Publisher, WaitsWhileASenderHoldsTheFile) {
    Scratch scratch = MakeScratch("publish-held");
    std::wstring folder = WideFolder(scratch), index = folder + L"\\tlv.ind";
    ASSERT_EQ(tlv_publish(receiver, folder.c_str()).status, TLV_PUBLISH_DONE);
    for (int withdraw = 0; withdraw < 2; withdraw++) {
        SCOPED_TRACE(withdraw ? "withdraw" : "publish");
        HeldFile held = {_wfopen(index.c_str(), L"r"), 300};
        ASSERT_NE(held.file, (FILE *)NULL);
        HANDLE closer = CreateThread(NULL, 0, CloseLater, &held, 0, NULL);
        DWORD start = GetTickCount();
        TlvPublishResult result =
            withdraw ? tlv_withdraw(folder.c_str()) : tlv_publish((HWND)(ULONG_PTR)65535, folder.c_str());
        DWORD took = GetTickCount() - start;
        WaitForSingleObject(closer, INFINITE);
        CloseHandle(closer);
        EXPECT_EQ(result.status, TLV_PUBLISH_DONE) << "error " << result.error;
        EXPECT_GE(took, 250u) << "done while the file was held: the replace does not wait for a sender here";
        EXPECT_EQ(IndexContent(scratch), withdraw ? "absent" : "65535\r\n");
    }
    // Held past the time the calls wait: failure, and the old file as it was.
    ASSERT_EQ(tlv_publish(receiver, folder.c_str()).status, TLV_PUBLISH_DONE);
    FILE *file = _wfopen(index.c_str(), L"r");
    ASSERT_NE(file, (FILE *)NULL);
    TlvPublishResult published = tlv_publish((HWND)(ULONG_PTR)65535, folder.c_str());
    TlvPublishResult withdrawn = tlv_withdraw(folder.c_str());
    fclose(file);
    EXPECT_EQ(published.status, TLV_PUBLISH_FAILED);
    EXPECT_NE(published.error, 0u);
    EXPECT_NE(withdrawn.status, TLV_PUBLISH_DONE);
    EXPECT_EQ(IndexContent(scratch), DecimalHandle(receiver) + "\r\n");
    EXPECT_EQ(GetFileAttributesW((index + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES) << "a temporary file was left";
    EXPECT_EQ(tlv_withdraw(folder.c_str()).status, TLV_PUBLISH_DONE);
    EXPECT_EQ(tlv_withdraw(folder.c_str()).status, TLV_PUBLISH_DONE) << "withdrawing twice";
}

// Errors that no sender causes end the calls at once, with Windows' error:
// the retries are for a file that a sender holds. A folder that does not
// exist is not one this user may not write; '<' is in no file name Windows
// takes, so a folder named with it cannot be reached.
TEST(Publisher, AnErrorNoSenderCausesEndsTheCallAtOnce) {
    Scratch scratch = MakeScratch("publish-errors");
    const std::wstring folder = WideFolder(scratch);
    struct Row {
        const char *what;
        bool withdraw;
        const wchar_t *place;
        TlvPublishStatus status;
        DWORD error;
    };
    const Row rows[] = {
        {"publish into a folder that does not exist", false, L"\\no-such-folder", TLV_PUBLISH_FAILED,
         ERROR_PATH_NOT_FOUND},
        {"withdraw from a folder that does not exist", true, L"\\no-such-folder", TLV_PUBLISH_DONE, 0},
        {"publish into a folder named with '<'", false, L"\\no<name", TLV_PUBLISH_FAILED, ERROR_INVALID_NAME},
        {"withdraw from a folder named with '<'", true, L"\\no<name", TLV_PUBLISH_FAILED, ERROR_INVALID_NAME},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::wstring place = folder + row.place;
        DWORD start = GetTickCount();
        TlvPublishResult result = row.withdraw ? tlv_withdraw(place.c_str()) : tlv_publish(receiver, place.c_str());
        DWORD took = GetTickCount() - start;
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.error, row.error);
        EXPECT_LT(took, 1000u) << "tried again for " << took << " ms, as for a file a sender holds";
    }
}

// The bytes in use on the process's heap, where the publisher makes its
// paths. Wine's heap walk shows a group of small blocks as one block, so
// bytes tell what the count of blocks may not.
size_t BytesInUse() {
    HANDLE heap = GetProcessHeap();
    PROCESS_HEAP_ENTRY entry = {};
    size_t bytes = 0;
    HeapLock(heap);
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData;
    HeapUnlock(heap);
    return bytes;
}

// A player publishes at each start and withdraws at each end, for years:
// the blocks of the paths go back to the heap every time.
TEST(Publisher, GivesBackTheBlocksOfItsPaths) {
    Scratch scratch = MakeScratch("publish-heap");
    const std::wstring folder = WideFolder(scratch);
    ASSERT_EQ(tlv_publish(receiver, folder.c_str()).status, TLV_PUBLISH_DONE);
    ASSERT_EQ(tlv_withdraw(folder.c_str()).status, TLV_PUBLISH_DONE);
    const size_t before = BytesInUse();
    for (int i = 0; i < 500; i++) {
        ASSERT_EQ(tlv_publish(receiver, folder.c_str()).status, TLV_PUBLISH_DONE);
        ASSERT_EQ(tlv_withdraw(folder.c_str()).status, TLV_PUBLISH_DONE);
    }
    const size_t after = BytesInUse();
    printf("[          ] heap: %zu bytes in use before 500 publishes and withdrawals, %zu after\n", before, after);
    // One path of each kept would be 500 times its length, more than 50000 bytes.
    EXPECT_LT(after, before + 16384) << before << " bytes in use before 500 publishes and withdrawals, " << after
                                     << " after";
}

bool Exists(const std::wstring &path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether this user may make a file in the folder: tries one of this test's
// own name (this process's, so no other file can be hit) and removes it at
// once if that worked; it is made to be deleted on closing, so that not even
// an end of this process between the two leaves it. Gives the error of the
// refused try, 0 when the file could be made.
DWORD ErrorMakingAFileIn(const std::wstring &folder) {
    std::wstring probe = folder + L"\\tlv_send-e2e-premise-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, NULL);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(file);
    DeleteFileW(probe.c_str());
    return 0;
}

// A folder the player may not write: the Wine tree's Z:\usr\share, which the
// project's Wine mounts read-only for every program it runs. Another Wine, or
// one run as root, may let it be written: the premise is checked first, and
// where it fails the case skips and says so rather than publish outside its
// scratch folder.
TEST(Publisher, AFolderThatCannotBeWrittenIsSaidSo) {
    if (WineVersion().empty())
        GTEST_SKIP() << "[windows] needs a folder this user may not write: under Wine the read-only Wine tree";
    const std::wstring folder = L"Z:\\usr\\share", index = folder + L"\\tlv.ind", temporary = index + L".tmp";
    if (!Exists(folder)) GTEST_SKIP() << "[here] no Z:\\usr\\share here";
    DWORD refused = ErrorMakingAFileIn(folder);
    if (refused == 0)
        GTEST_SKIP() << "[writable] Z:\\usr\\share can be written here (a Wine tree not mounted read-only, or run as "
                        "root): no folder this user may not write";
    if (refused != ERROR_ACCESS_DENIED && refused != ERROR_WRITE_PROTECT)
        GTEST_SKIP() << "[here] making a file in Z:\\usr\\share failed with error " << refused
                     << ", not for want of the right to write there";
    const bool indexBefore = Exists(index), temporaryBefore = Exists(temporary);
    TlvPublishResult result = tlv_publish(receiver, folder.c_str());
    EXPECT_EQ(result.status, TLV_PUBLISH_ACCESS_DENIED) << "error " << result.error;
    // Published after all: the file goes again, as the player's end takes it.
    if (result.status == TLV_PUBLISH_DONE && !indexBefore) tlv_withdraw(folder.c_str());
    EXPECT_EQ(Exists(temporary), temporaryBefore);
    EXPECT_EQ(Exists(index), indexBefore);
}

}  // namespace

int Republish(const wchar_t *folder, HWND first, HWND second, int milliseconds) {
    DWORD start = GetTickCount();
    int published = 0;
    for (unsigned i = 0; milliseconds < 0 || GetTickCount() - start < (DWORD)milliseconds; i++)
        if (tlv_publish(i % 2 ? second : first, folder).status == TLV_PUBLISH_DONE) published++;
    return published;
}

int CountMessagesUntilClosed() {
    HWND window = CreateReceiverWindow();
    if (window == NULL) return -1;
    int count = 0;
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        if (msg.hwnd == window && msg.message == WM_NULL) count++;
        else if (msg.hwnd == window && msg.message == WM_CLOSE) break;
        else DispatchMessageA(&msg);
    }
    return count;
}

// The sender's pass on the host, under the sanitizers, with its Windows calls replaced by a record of what it asks for.
//
// A stand-in: sender_flow.cpp and the translation code built for Linux with
// AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer (the host
// preset), and with every local variable that the code leaves unset filled
// with a pattern (-ftrivial-auto-var-init=pattern). What the shipped file
// cannot show from outside shows here: a write past the digits of a handle,
// a notice's text longer than its memory, a byte of the digits never set, a
// memory block or the index file left behind, the stream buffer the index
// file is read through. The pass's own malloc and free are counted
// (sender_flow.cpp is built with them renamed, tests/CMakeLists.txt): its
// record ends with the blocks it left when the process ended. Each case runs the pass in a child process (it ends
// with exit(0)) and reads the record the child writes to its error output;
// a sanitizer's report, or any other exit status, fails the case.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "box_texts.h"
#include "host_files.h"
#include "sender_flow.h"
#include "windows_calls.h"

namespace {

// The sender's own path as the stand-in answers it, with Windows' separators.
std::wstring executablePath;
uint32_t existingWindow = 1;    // the one handle that names a window
int indexFilesOpen = 0;         // opened by the pass and not closed yet
std::string indexFileBuffer;    // how the index file's stream is buffered, as set
const char *failingStep = "";   // "seek", "tell" or "reopen": that step of opening the index file fails
int blocksLeft = 0;             // allocated by the pass and not freed yet
bool stationSeen = true;        // the answer of the check that a box can be seen

void Record(const char *format, ...) {
    va_list list;
    va_start(list, format);
    vfprintf(stderr, format, list);
    va_end(list);
    fputc('\n', stderr);
}

// A path or mode of the stand-in's own (ASCII) in the host's form: '/' for '\\'.
std::string Narrow(const wchar_t *text) {
    std::string narrow;
    for (const wchar_t *c = text; *c != 0; c++) narrow += *c == L'\\' ? '/' : (char)*c;
    return narrow;
}

}  // namespace

// The Windows calls, as a record.
void RestrictDllSearch() {}
void SetFloatingPointControl() {}

bool ExecutablePath(wchar_t *path) {
    if (executablePath.size() >= kPathUnits) return false;
    wcscpy(path, executablePath.c_str());
    return true;
}

bool BoxesCanBeSeen() {
    Record("station seen: %s", stationSeen ? "yes" : "no");
    return stationSeen;
}

void WriteErrorLine(const char *text) {
    Record("error line: %s | index files open: %d", text, indexFilesOpen);
}

void ShowAboutBox(const char *application, const char *otherText) {
    Record("about: %s | %s", application, otherText);
}

void ShowErrorBox(const char *text, const char *title) {
    Record("box: %s | %s | index files open: %d", text, title, indexFilesOpen);
}

bool WindowExists(uint32_t handle) {
    Record("window asked: %u | index files open: %d | buffer: %s", handle, indexFilesOpen,
           indexFileBuffer.c_str());
    return handle == existingWindow;
}

void PostMessageZero(uint32_t handle, uint32_t wParam, uint32_t lParam) {
    Record("message: %u 0x%08x 0x%08x", handle, wParam, lParam);
}

// The C library's calls that -Wl,--wrap puts the __wrap_ functions below in place of.
extern "C" {
int __real_fclose(FILE *file);
int __real_setvbuf(FILE *file, char *buffer, int mode, size_t size);
int __real_fseeko64(FILE *file, off64_t offset, int origin);
off64_t __real_ftello64(FILE *file);
}

// The C runtime's wide-path calls on a Linux file system, counted.
FILE *_wfopen(const wchar_t *path, const wchar_t *mode) {
    FILE *file = fopen(Narrow(path).c_str(), Narrow(mode).c_str());
    if (file != NULL) indexFilesOpen++;
    return file;
}

FILE *_wfreopen(const wchar_t *path, const wchar_t *mode, FILE *stream) {
    // A failing reopen has closed the stream, as the file vanishing in between would.
    FILE *file = strcmp(failingStep, "reopen") == 0 ? (__real_fclose(stream), nullptr)
                                                    : freopen(Narrow(path).c_str(), Narrow(mode).c_str(), stream);
    if (file == NULL) indexFilesOpen--;
    return file;
}

extern "C" {
// The pass's malloc and free (host_files.h renames them in sender_flow.cpp).
void *FlowMalloc(size_t size) {
    void *block = malloc(size);
    if (block != NULL) blocksLeft++;
    return block;
}

void FlowFree(void *block) {
    if (block != NULL) blocksLeft--;
    free(block);
}

// In place of the C library's: the same calls, watched.
int __wrap_fclose(FILE *file) {
    indexFilesOpen--;
    return __real_fclose(file);
}

int __wrap_setvbuf(FILE *file, char *buffer, int mode, size_t size) {
    indexFileBuffer = std::string(mode == _IOFBF ? "full" : mode == _IOLBF ? "line" : "none") +
                      (buffer == NULL ? " " : " given ") + std::to_string(size);
    return __real_setvbuf(file, buffer, mode, size);
}

int __wrap_fseeko64(FILE *file, off64_t offset, int origin) {
    if (strcmp(failingStep, "seek") == 0) return -1;
    return __real_fseeko64(file, offset, origin);
}

off64_t __wrap_ftello64(FILE *file) {
    if (strcmp(failingStep, "tell") == 0) return -1;
    return __real_ftello64(file);
}
}

namespace {

class SenderFlowOnHost : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tlv-flow-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        executablePath.clear();
        for (char c : folder + "/tlv_send.exe") executablePath += c == '/' ? L'\\' : (wchar_t)(unsigned char)c;
        failingStep = "";
        stationSeen = true;
    }
    void TearDown() override {
        remove((folder + "/tlv.ind").c_str());
        rmdir(folder.c_str());
    }
    void WriteIndex(const std::string &content) {
        FILE *file = fopen((folder + "/tlv.ind").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(content.data(), 1, content.size(), file);
        fclose(file);
    }
    std::string folder;
};

// The record of a box shown, and of its text written instead where no box can
// be seen.
#define SEEN_BOX(text) "station seen: yes\nbox: " text " | " TLV_TEXT_TITLE " | index files open: 0"
#define UNSEEN_LINE(text) "station seen: no\nerror line: " text " | index files open: 0"
#define WINDOW_TEXT(digits) TLV_TEXT_WINDOW_PREFIX digits TLV_TEXT_WINDOW_SUFFIX

// The record a pass must leave, whole, and every block it allocated freed: the
// regular expression matches it from its start to its end, so anything more (a
// sanitizer's report) fails.
std::string Whole(const std::string &record) {
    std::string pattern = "^";
    for (char c : record) {
        if (strchr(".[]()*+?{}|^$\\", c) != NULL) pattern += '\\';
        pattern += c;
    }
    return pattern + "\nblocks left: 0\n$";
}

[[noreturn]] void Pass(std::initializer_list<const char *> words) {
    static char *argv[16];
    int argc = 0;
    argv[argc++] = const_cast<char *>("tlv_send.exe");
    for (const char *word : words) argv[argc++] = strdup(word);
    argv[argc] = NULL;
    // The counts start here: the test's own files are not the pass's.
    indexFilesOpen = 0;
    indexFileBuffer.clear();
    blocksLeft = 0;
    atexit([] { Record("blocks left: %d", blocksLeft); });
    ArgumentList arguments = {argc, argv};
    SenderFlow(arguments);
}

TEST_F(SenderFlowOnHost, EndsInItsOneOutcome) {
    struct Row {
        const char *index;      // the index file's content; NULL: no file
        const char *failing;    // a step of opening the file that fails
        const char *record;
    } rows[] = {
        // Delivered: the file closed, read through a full 8 KiB buffer, before the window is looked for.
        {"1\r\n", "", "window asked: 1 | index files open: 0 | buffer: full 8192\nmessage: 1 0x00370006 0x00000000"},
        // Every digit of the largest handle, and of 0, in the notice; nothing past them.
        {"4294967295", "", "window asked: 4294967295 | index files open: 0 | buffer: full 8192\n"
                           SEEN_BOX(WINDOW_TEXT("4294967295"))},
        {"1000000000", "", "window asked: 1000000000 | index files open: 0 | buffer: full 8192\n"
                           SEEN_BOX(WINDOW_TEXT("1000000000"))},
        {"", "", "window asked: 0 | index files open: 0 | buffer: full 8192\n"
                 SEEN_BOX(WINDOW_TEXT("0"))},
        {NULL, "", SEEN_BOX(TLV_TEXT_NOT_RUNNING)},
        // The length cannot be found: the file is closed, and no handle is read.
        {"1", "seek", "window asked: 0 | index files open: 0 | buffer: \n"
                      SEEN_BOX(WINDOW_TEXT("0"))},
        {"1", "tell", "window asked: 0 | index files open: 0 | buffer: \n"
                      SEEN_BOX(WINDOW_TEXT("0"))},
        // The reopen as text fails: no stream is left to read or to close.
        {"1", "reopen", "window asked: 0 | index files open: 0 | buffer: \n"
                        SEEN_BOX(WINDOW_TEXT("0"))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.index == NULL ? "(no file)" : row.index);
        if (row.index != NULL) WriteIndex(row.index);
        failingStep = row.failing;
        EXPECT_EXIT(Pass({"SETVOL", "55"}), testing::ExitedWithCode(0), Whole(row.record));
        remove((folder + "/tlv.ind").c_str());
    }
}

TEST_F(SenderFlowOnHost, NamesTheTypedWordWhole) {
    struct Row {
        const char *word;
        const char *record;
    } rows[] = {
        {"Plays", SEEN_BOX(TLV_TEXT_INVALID_PREFIX "Plays")},
        {"x", SEEN_BOX(TLV_TEXT_INVALID_PREFIX "x")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.word);
        EXPECT_EXIT(Pass({row.word}), testing::ExitedWithCode(0), Whole(row.record));
    }
}

// Where no box can be seen, each box's text goes out as one line instead,
// and nothing is shown; the delivered pass never asks.
TEST_F(SenderFlowOnHost, WritesTheTextWhereNoBoxCanBeSeen) {
    struct Row {
        std::initializer_list<const char *> words;
        const char *index;      // the index file's content; NULL: no file
        const char *record;
    } rows[] = {
        {{}, NULL, UNSEEN_LINE(TLV_TEXT_TITLE "\r\n" TLV_TEXT_ABOUT)},
        {{"Plays"}, NULL, UNSEEN_LINE(TLV_TEXT_INVALID_PREFIX "Plays")},
        {{"SETVOL", "55"}, NULL, UNSEEN_LINE(TLV_TEXT_NOT_RUNNING)},
        {{"SETVOL", "55"}, "7", "window asked: 7 | index files open: 0 | buffer: full 8192\n"
                                UNSEEN_LINE(WINDOW_TEXT("7"))},
        {{"SETVOL", "55"}, "1", "window asked: 1 | index files open: 0 | buffer: full 8192\n"
                                "message: 1 0x00370006 0x00000000"},
    };
    stationSeen = false;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.record);
        if (row.index != NULL) WriteIndex(row.index);
        EXPECT_EXIT(Pass(row.words), testing::ExitedWithCode(0), Whole(row.record));
        remove((folder + "/tlv.ind").c_str());
    }
}

TEST_F(SenderFlowOnHost, ShowsTheAboutBoxWhereItCanBeSeen) {
    EXPECT_EXIT(Pass({}), testing::ExitedWithCode(0),
                Whole("station seen: yes\nabout: " TLV_TEXT_TITLE " | " TLV_TEXT_ABOUT));
}

TEST_F(SenderFlowOnHost, PathPastTheLimitIsNoReceiver) {
    WriteIndex("1");
    executablePath.assign(kPathUnits, L'a');
    EXPECT_EXIT(Pass({"SETVOL", "55"}), testing::ExitedWithCode(0),
                Whole(SEEN_BOX(TLV_TEXT_NOT_RUNNING)));
}

}  // namespace

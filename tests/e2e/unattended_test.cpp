// The real tlv_send.exe started where no one sees a box: a window station of the test's own, as a service, a task run while nobody is logged on or a remote shell's command has; session 0 through the sender's test build; and this program's box tests run in such a station.
//
// Such a station needs no administrator rights to make. Its standard output
// and error are pipes (or a file, or nothing) that this program hands the
// sender, as a scheduler or a shell hands it theirs.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "box_texts.h"
#include "e2e_checks.h"
#include "windows_version.h"

namespace {

// A window station with one desktop, "Default", that no display shows.
struct UnseenStation {
    UnseenStation() {
        name = L"tlv-unseen-" + std::to_wstring(GetCurrentProcessId());
        desktopPath = name + L"\\Default";
        HWINSTA own = GetProcessWindowStation();
        station = CreateWindowStationW(name.c_str(), 0, WINSTA_ALL_ACCESS, NULL);
        // A desktop is made in the process's current station: this one, for a moment.
        if (station != NULL && SetProcessWindowStation(station)) {
            desktop = CreateDesktopW(L"Default", NULL, NULL, 0, GENERIC_ALL, NULL);
            SetProcessWindowStation(own);
        }
    }
    ~UnseenStation() {
        if (desktop != NULL) CloseDesktop(desktop);
        if (station != NULL) CloseWindowStation(station);
    }
    std::wstring name, desktopPath;
    HWINSTA station = NULL;
    HDESK desktop = NULL;
};

bool Visible(HWINSTA station) {
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    return GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
}

// What the sender's standard error is.
enum ErrorStream {
    kPipe,               // a pipe this program reads to its end
    kPipeNeverRead,      // a pipe whose reader holds it open and never reads
    kPipeReaderGone,     // a pipe whose reading end was closed before the start
    kPipeReaderLeaves,   // a pipe whose reader closes it, unread, a moment after the start
    kFile,               // a file, as "2> file" in a batch file makes it
    kNone,               // no standard error at all
    kInvalidHandle,      // INVALID_HANDLE_VALUE
    kHandleOfNothing,    // a value that names no handle in the sender
};

struct UnseenRun {
    bool started = false;
    bool timedOut = false;
    DWORD exitCode = 259;
    DWORD milliseconds = 0;      // from the start to the end of the process
    std::string output, error;   // what its standard output and error received
    std::vector<ReceivedMessage> messages;
    std::vector<std::wstring> boxes;     // captions of boxes seen on the station's desktop
};

// Starts exe in the station with the arguments, its standard error as asked,
// and waits for it at most timeoutMs; a process still running then is ended.
// Boxes it shows on the station's desktop are recorded and answered.
UnseenRun RunUnseen(const UnseenStation &station, const std::wstring &exe, const std::string &arguments,
                    const std::string &folder, ErrorStream stream = kPipe, DWORD timeoutMs = 30000) {
    UnseenRun run;
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
    HANDLE outputRead = NULL, outputWrite = NULL, errorRead = NULL, errorWrite = NULL;
    CreatePipe(&outputRead, &outputWrite, &inherited, 0);
    SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
    std::string errorFile = folder + "\\stderr.txt";
    HANDLE errorHandle = NULL;
    switch (stream) {
    case kPipe:
    case kPipeNeverRead:
    case kPipeReaderGone:
    case kPipeReaderLeaves:
        CreatePipe(&errorRead, &errorWrite, &inherited, 0);
        SetHandleInformation(errorRead, HANDLE_FLAG_INHERIT, 0);
        errorHandle = errorWrite;
        if (stream == kPipeReaderGone) {
            CloseHandle(errorRead);
            errorRead = NULL;
        }
        break;
    case kFile:
        errorWrite = CreateFileA(errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, NULL);
        errorHandle = errorWrite;
        break;
    case kNone: errorHandle = NULL; break;
    case kInvalidHandle: errorHandle = INVALID_HANDLE_VALUE; break;
    case kHandleOfNothing: errorHandle = (HANDLE)(ULONG_PTR)0x7FF0; break;
    }

    std::wstring desktop = station.desktopPath;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.lpDesktop = &desktop[0];
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = NULL;
    startup.hStdOutput = outputWrite;
    startup.hStdError = errorHandle;
    PROCESS_INFORMATION process = {};
    DWORD start = GetTickCount();
    run.started = StartProgramWith(FullPath(exe), WideFromAnsi(arguments),
                                   FullPath(WideFromAnsi(folder)), &startup, true, &process);
    // Only the sender holds the writing ends now: each pipe ends when it does.
    CloseHandle(outputWrite);
    if (errorWrite != NULL) CloseHandle(errorWrite);
    PipeReading output = {outputRead, ""}, error = {errorRead, ""};
    HANDLE readers[2] = {CreateThread(NULL, 0, ReadPipeToEnd, &output, 0, NULL),
                         stream == kPipe ? CreateThread(NULL, 0, ReadPipeToEnd, &error, 0, NULL) : NULL};
    if (run.started) {
        bool leaving = stream == kPipeReaderLeaves;
        std::set<HWND> answered;
        for (;;) {
            DWORD waited = WaitForSingleObject(process.hProcess, 10);
            AwaitMessages(receiver, &run.messages, (size_t)-1, 0);
            if (leaving && GetTickCount() - start > 200) {
                CloseHandle(errorRead);
                errorRead = NULL;
                leaving = false;
            }
            if (waited == WAIT_OBJECT_0) break;
            // A box is found a moment before it is titled: it counts once it
            // is (in a station no one sees it never becomes visible), and is
            // answered, as no one there could.
            for (HWND box : TopWindowsOf(process.dwProcessId, "#32770", station.desktop)) {
                wchar_t caption[64] = L"";
                if (answered.count(box) || GetWindowTextW(box, caption, 64) == 0) continue;
                answered.insert(box);
                run.boxes.push_back(caption);
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
            if (GetTickCount() - start > timeoutMs) {
                run.timedOut = true;
                TerminateProcess(process.hProcess, 255);
                WaitForSingleObject(process.hProcess, INFINITE);
                break;
            }
        }
        run.milliseconds = GetTickCount() - start;
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        AwaitMessages(receiver, &run.messages, (size_t)-1, 100);
    }
    // The sender has ended, so the pipes have: each reader ends at once. It
    // fills a record of this frame, so it is waited for to its end.
    for (HANDLE reader : readers) {
        if (reader == NULL) continue;
        WaitForSingleObject(reader, INFINITE);
        CloseHandle(reader);
    }
    CloseHandle(outputRead);
    if (errorRead != NULL) CloseHandle(errorRead);
    run.output = output.bytes;
    run.error = error.bytes;
    if (stream == kFile) {
        ReadFileBytes(errorFile, &run.error);
        DeleteFileA(errorFile.c_str());
    }
    return run;
}

UnseenRun RunUnseen(const UnseenStation &station, const std::string &exe, const std::string &arguments,
                    const std::string &folder, ErrorStream stream = kPipe, DWORD timeoutMs = 30000) {
    return RunUnseen(station, WideFromAnsi(exe), arguments, folder, stream, timeoutMs);
}

// Ended by itself, at once, with status 0, having shown no box and posted nothing.
void ExpectEndedUnseen(const UnseenRun &run) {
    ASSERT_TRUE(run.started) << "cannot start the sender in the station: " << GetLastError();
    EXPECT_FALSE(run.timedOut) << "still running after 10 s";
    EXPECT_TRUE(run.boxes.empty()) << "it showed a box in a station no one sees";
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, "") << "standard output is not for the sender";
    EXPECT_TRUE(run.messages.empty());
}

class Unseen : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(station.station, (HWINSTA)NULL) << "cannot make a window station: " << GetLastError();
        ASSERT_NE(station.desktop, (HDESK)NULL) << "cannot make a desktop in it: " << GetLastError();
        // This program's own station may be one no one sees too (the
        // self-test kit on such a machine, or the run of UnseenDesktop
        // below): the cases need only the one they start the sender in.
        ASSERT_FALSE(Visible(station.station)) << "the station of the test's own making is visible";
    }
    UnseenStation station;
};

// Each box's text goes to standard error as one line, in the bytes the box
// would show, and the sender ends at once.
TEST_F(Unseen, EachBoxBecomesOneLineOnStandardError) {
    Scratch scratch = MakeScratch("unseen");
    struct Row {
        const char *arguments;
        const char *index;      // tlv.ind's content; NULL: none
        std::string error;      // standard error, whole
    } rows[] = {
        {"", NULL, TLV_TEXT_TITLE "\r\n" TLV_TEXT_ABOUT "\r\n"},
        {"\"\" SETVOL 55", "", TLV_TEXT_TITLE "\r\n" TLV_TEXT_ABOUT "\r\n"},
        {"Plays", NULL, TLV_TEXT_INVALID_PREFIX "Plays\r\n"},
        {"SETVOL 5", NULL, TLV_TEXT_NOT_RUNNING "\r\n"},
        {"SETVOL 5", "65535\r\n", WindowNotFoundText("65535") + "\r\n"},
        {"STOP", "4294967295", WindowNotFoundText("4294967295") + "\r\n"},
    };
    ASSERT_FALSE(IsWindow((HWND)(ULONG_PTR)65535)) << "65535 names a window here";
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.arguments) + (row.index ? " with tlv.ind " + Printable(row.index) : ""));
        if (row.index != NULL) WriteFileBytes(scratch.indexPath, row.index);
        else DeleteFileA(scratch.indexPath.c_str());
        UnseenRun run = RunUnseen(station, scratch.exe, row.arguments, scratch.folder);
        ExpectEndedUnseen(run);
        EXPECT_EQ(Printable(run.error), Printable(row.error));
    }
    DeleteFileA(scratch.indexPath.c_str());
}

// The same lines where a batch file sends them with "2>" and "2>>": a file.
TEST_F(Unseen, LinesAppendToAFile) {
    Scratch scratch = MakeScratch("unseen-file");
    UnseenRun run = RunUnseen(station, scratch.exe, "SETVOL 5", scratch.folder, kFile);
    ExpectEndedUnseen(run);
    EXPECT_EQ(Printable(run.error), Printable(TLV_TEXT_NOT_RUNNING "\r\n"));
}

// The user's guide's line that keeps the text with "2>>".
std::string GuideLineWith2Redirection() {
    std::string guide;
    if (!ReadFileBytes(TLV_USER_GUIDE, &guide)) return "";
    size_t at = guide.find(" 2>> ");
    if (at == std::string::npos) return "";
    size_t start = guide.rfind('\n', at) + 1, end = guide.find_first_of("\r\n", at);
    return guide.substr(start, end - start);
}

// As a task runs a batch file in such a station: cmd runs each sender in
// turn, and "2>>" gathers their lines in a log, the guide's line among them.
TEST_F(Unseen, ABatchFileGathersTheLinesWith2Redirection) {
    Scratch scratch = MakeScratch("unseen-batch");
    std::string guideLine = GuideLineWith2Redirection();
    ASSERT_NE(guideLine, "") << "the user's guide shows no line with \" 2>> \"";
    ASSERT_NE(guideLine.find("tlv_send.log"), std::string::npos) << guideLine;
    ASSERT_TRUE(WriteFileBytes(scratch.folder + "\\night.bat",
                               "@echo off\r\n"
                               "\"%~dp0tlv_send.exe\" Plays 2>> \"%~dp0tlv_send.log\"\r\n" +
                                   guideLine + "\r\necho done\r\n"));
    DeleteFileA((scratch.folder + "\\tlv_send.log").c_str());
    char system[MAX_PATH] = "";
    GetSystemDirectoryA(system, MAX_PATH);
    UnseenRun run = RunUnseen(station, std::string(system) + "\\cmd.exe", "/c night.bat", scratch.folder);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << "the batch file did not end";
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(Printable(run.output), Printable("done\r\n"));
    EXPECT_TRUE(run.messages.empty());
    std::string log;
    EXPECT_TRUE(ReadFileBytes(scratch.folder + "\\tlv_send.log", &log));
    EXPECT_EQ(Printable(log), Printable(TLV_TEXT_INVALID_PREFIX "Plays\r\n" TLV_TEXT_NOT_RUNNING "\r\n"));
}

// A standard error that takes nothing: the text is dropped, the end is the same.
TEST_F(Unseen, AStandardErrorThatTakesNothingHoldsNothingUp) {
    Scratch scratch = MakeScratch("unseen-bad-stream");
    std::string longWord(32000, 'Q');
    struct Row {
        ErrorStream stream;
        const char *name;
        std::string arguments;
    } rows[] = {
        {kNone, "no standard error", "Plays"},
        {kInvalidHandle, "INVALID_HANDLE_VALUE", "Plays"},
        {kHandleOfNothing, "a handle of nothing", "Plays"},
        {kPipeReaderGone, "a pipe whose reader has gone", "Plays"},
        {kPipeReaderGone, "a pipe whose reader has gone, the longest word", longWord},
        {kPipeReaderLeaves, "a pipe whose reader leaves during the write", longWord},
        // A pipe's buffer holds a few KiB: the rest waits for a reader that never reads.
        {kPipeNeverRead, "a pipe nobody reads, the about box", ""},
        {kPipeNeverRead, "a pipe nobody reads, the longest word", longWord},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        UnseenRun run = RunUnseen(station, scratch.exe, row.arguments, scratch.folder, row.stream);
        ExpectEndedUnseen(run);
        EXPECT_LT(run.milliseconds, 5000u) << "held up by its standard error";
    }
    // The longest word, where a reader reads: every byte arrives.
    UnseenRun run = RunUnseen(station, scratch.exe, longWord, scratch.folder, kPipe);
    ExpectEndedUnseen(run);
    EXPECT_TRUE(run.error == TLV_TEXT_INVALID_PREFIX + longWord + "\r\n") << run.error.size() << " bytes arrived";
}

// A command whose tlv.ind names a window of the visible station, the
// receiver's. Windows keeps window messages within a desktop ("Window
// messages can be sent only between processes that are on the same
// desktop"): there the command cannot reach the player. Under Wine the
// window is found and the message arrives.
TEST_F(Unseen, ACommandForAWindowOfTheVisibleStation) {
    Scratch scratch = MakeScratch("unseen-delivered");
    WriteFileBytes(scratch.indexPath, HandleLine());
    UnseenRun run = RunUnseen(station, scratch.exe, "SETVOL 55", scratch.folder);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(run.boxes.empty());
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output, "");
    if (!WineVersion().empty()) {
        ASSERT_EQ(run.messages.size(), 1u) << "under Wine a window of the visible station is reached";
        EXPECT_EQ((uint32_t)run.messages[0].wParam, 0x00370006u);
        EXPECT_EQ((uint32_t)run.messages[0].lParam, 0u);
        EXPECT_EQ(run.error, "");
        return;
    }
    // Windows: delivered, or not, but never a box; at most the window-not-found line.
    std::string notFound = WindowNotFoundText(DecimalHandle(receiver)) + "\r\n";
    EXPECT_TRUE(run.error.empty() || run.error == notFound) << Printable(run.error);
    EXPECT_LE(run.messages.size(), 1u);
    printf("[          ] from a station no one sees: %s\n",
           run.messages.empty() ? (run.error.empty() ? "posted, and the message did not arrive" : "the window was not found")
                                : "the message arrived");
}

// Where the check of the station fails, the box is shown as it always was:
// the sender's test build that fails that call on request.
TEST_F(Unseen, WhereTheCheckFailsTheBoxIsShown) {
    SKIP_WITHOUT_FAILING_CALLS();
    Scratch scratch = MakeScratch("unseen-failing");
    ASSERT_TRUE(CopyFileA(files.failingCalls.c_str(), scratch.exe.c_str(), FALSE));
    struct Row {
        const char *failing;    // TLV_FAILING_CALL
        const char *arguments;
        const char *caption;    // the box's caption; NULL: no box, and nothing on standard error
    } rows[] = {
        // In a session someone sees, whatever session this runs in: session 0
        // alone would make the box a line (SessionZero below).
        {"GetUserObjectInformationW,ProcessIdToSessionId=1", "Plays", TLV_TEXT_TITLE},
        {"GetUserObjectInformationW,ProcessIdToSessionId=1", "SETVOL 5", TLV_TEXT_TITLE},
        {"GetProcessWindowStation,ProcessIdToSessionId=1", "Plays", TLV_TEXT_TITLE},
        // Neither question answered: the box, as always.
        {"GetUserObjectInformationW,ProcessIdToSessionId", "Plays", TLV_TEXT_TITLE},
        // No thread to write with, or a standard error handed over invalid:
        // the line is dropped, and the end comes at once.
        {"CreateThread", "Plays", NULL},
        {"GetStdHandle", "Plays", NULL},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.failing) + " fails; arguments: " + row.arguments);
        SetEnvironmentVariableA("TLV_FAILING_CALL", row.failing);
        UnseenRun run = RunUnseen(station, scratch.exe, row.arguments, scratch.folder);
        SetEnvironmentVariableA("TLV_FAILING_CALL", NULL);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.error, "");
        EXPECT_TRUE(run.messages.empty());
        if (row.caption == NULL) {
            ExpectEndedUnseen(run);
            continue;
        }
        ASSERT_EQ(run.boxes.size(), 1u) << "no box on the station's desktop";
        EXPECT_EQ(Utf8FromWide(run.boxes[0]), row.caption);
        EXPECT_FALSE(run.timedOut) << "the box was answered, and the sender did not end";
        EXPECT_EQ(run.exitCode, 0u);
    }
}

// Since Windows Vista, session 0 holds the services and no one's desktop: its
// WinSta0 is marked visible, yet no one sees a box there, and the box's text
// becomes a line on standard error. On earlier Windows, session 0 is the
// console, where a person sits, and the box stays. Under Wine a program runs
// in session 1, so the sender's test build gives the other answers on
// request: "ProcessIdToSessionId=0" (session 0), "GetVersion=5.1" (XP),
// "ProcessIdToSessionId" alone (no such call, as on a Windows without it),
// "ProcessIdToSessionId()" (the call fails).
enum SessionZeroOutcome { kLines, kNotice, kAboutBox, kDelivered };

struct SessionZeroRow {
    const char *answers;    // TLV_FAILING_CALL
    const char *arguments;
    const char *index;      // tlv.ind's content; NULL: none; "": the receiver's handle
    SessionZeroOutcome outcome;
    std::string text;       // the lines on standard error, whole, or the notice's text
};

// Runs the sender's test build with each row's answers, in a scratch folder of the given name.
void ExpectSessionZeroRows(const char *name, const std::vector<SessionZeroRow> &rows) {
    Scratch scratch = MakeScratch(name);
    ASSERT_TRUE(CopyFileA(files.failingCalls.c_str(), scratch.exe.c_str(), FALSE));
    ASSERT_FALSE(IsWindow((HWND)(ULONG_PTR)65535)) << "65535 names a window here";
    for (const SessionZeroRow &row : rows) {
        SCOPED_TRACE(std::string("answers ") + row.answers + "; arguments: " + row.arguments);
        if (row.index == NULL) DeleteFileA(scratch.indexPath.c_str());
        else WriteFileBytes(scratch.indexPath, *row.index ? std::string(row.index) : HandleLine());
        SetEnvironmentVariableA("TLV_FAILING_CALL", row.answers);
        SenderRun run = Send(scratch, row.arguments);
        SetEnvironmentVariableA("TLV_FAILING_CALL", NULL);
        switch (row.outcome) {
        case kLines: ExpectLines(run, row.text); break;
        case kNotice: ExpectNotice(run, row.text); break;
        case kAboutBox: ExpectAbout(run); break;
        case kDelivered: ExpectDelivered(run, 0x00370006, 0); break;
        }
    }
    DeleteFileA(scratch.indexPath.c_str());
}

#define SKIP_WHERE_SESSION_ZERO_CANNOT_BE_TOLD()                                                                   \
    SKIP_WITHOUT_FAILING_CALLS();                                                                                  \
    if (!BoxesShowHere())                                                                                          \
    GTEST_SKIP() << "[unseen] no one sees this desktop, so a box and its line cannot be told apart by the session here"

TEST(SessionZero, SinceVistaTheBoxBecomesALine) {
    SKIP_WHERE_SESSION_ZERO_CANNOT_BE_TOLD();
    ExpectSessionZeroRows("session-zero", {
        // Vista itself, and a version of today as a manifest would have it told.
        {"GetVersion=6.0,ProcessIdToSessionId=0", "Plays", NULL, kLines, TLV_TEXT_INVALID_PREFIX "Plays\r\n"},
        {"GetVersion=10.0,ProcessIdToSessionId=0", "Plays", NULL, kLines, TLV_TEXT_INVALID_PREFIX "Plays\r\n"},
        // Before Vista session 0 is the console: the boxes stay.
        {"GetVersion=5.1,ProcessIdToSessionId=0", "Plays", NULL, kNotice, TLV_TEXT_INVALID_PREFIX "Plays"},
        {"GetVersion=5.1,ProcessIdToSessionId=0", "", NULL, kAboutBox, ""},
        {"GetVersion=5.2,ProcessIdToSessionId=0", "SETVOL 5", NULL, kNotice, TLV_TEXT_NOT_RUNNING},
        {"GetVersion=5.1", "Plays", NULL, kNotice, TLV_TEXT_INVALID_PREFIX "Plays"},
        // Another session, and a session that cannot be had: the box.
        {"ProcessIdToSessionId=1", "Plays", NULL, kNotice, TLV_TEXT_INVALID_PREFIX "Plays"},
        {"ProcessIdToSessionId=2", "SETVOL 5", NULL, kNotice, TLV_TEXT_NOT_RUNNING},
        {"ProcessIdToSessionId", "Plays", NULL, kNotice, TLV_TEXT_INVALID_PREFIX "Plays"},
        {"GetVersion=6.0,ProcessIdToSessionId", "", NULL, kAboutBox, ""},
        {"GetVersion=10.0,ProcessIdToSessionId()", "Plays", NULL, kNotice, TLV_TEXT_INVALID_PREFIX "Plays"},
        {"GetVersion=6.0,ProcessIdToSessionId()", "SETVOL 5", NULL, kNotice, TLV_TEXT_NOT_RUNNING},
        // Not even kernel32.dll's handle: the session cannot be asked for.
        {"GetVersion=6.0,GetModuleHandleA,ProcessIdToSessionId=0", "Plays", NULL, kNotice, TLV_TEXT_INVALID_PREFIX "Plays"},
    });
}

// Session 0 answered, the version left to the system: Wine's own (by default
// Windows 10, which tells 6.2), or the one a suite under each Windows version
// has its prefix present (tests/e2e/windows_versions.txt), so that the
// sender reads a real system's answer, not a stand-in's.
TEST(SessionZero, TheSystemsOwnVersionDecides) {
    SKIP_WHERE_SESSION_ZERO_CANNOT_BE_TOLD();
    // Vista is version 6. RtlGetVersion gives the system's own version,
    // whatever a program is told; before 6.2 a program is told the same.
    if (atoi(PresentedWindowsVersion().real.c_str()) >= 6) {
        // Every box a line; delivery as ever.
        ExpectSessionZeroRows("session-zero-own", {
            {"ProcessIdToSessionId=0", "Plays", NULL, kLines, TLV_TEXT_INVALID_PREFIX "Plays\r\n"},
            {"ProcessIdToSessionId=0", "", NULL, kLines, TLV_TEXT_TITLE "\r\n" TLV_TEXT_ABOUT "\r\n"},
            {"ProcessIdToSessionId=0", "SETVOL 5", NULL, kLines, TLV_TEXT_NOT_RUNNING "\r\n"},
            {"ProcessIdToSessionId=0", "SETVOL 5", "65535\r\n", kLines, WindowNotFoundText("65535") + "\r\n"},
            {"ProcessIdToSessionId=0", "SETVOL 55", "", kDelivered, ""},
        });
    } else {
        // The boxes, as in any other session.
        ExpectSessionZeroRows("session-zero-own", {
            {"ProcessIdToSessionId=0", "Plays", NULL, kNotice, TLV_TEXT_INVALID_PREFIX "Plays"},
            {"ProcessIdToSessionId=0", "", NULL, kAboutBox, ""},
            {"ProcessIdToSessionId=0", "SETVOL 5", NULL, kNotice, TLV_TEXT_NOT_RUNNING},
            {"ProcessIdToSessionId=0", "SETVOL 5", "65535\r\n", kNotice, WindowNotFoundText("65535")},
            {"ProcessIdToSessionId=0", "SETVOL 55", "", kDelivered, ""},
        });
    }
}

// On a machine whose desktop no one sees, the box tests check the sender's
// lines instead (BoxesShowHere). Under Wine the desktop is seen: so that the
// adapted checks are run, not only written, this program runs some of its
// tests again inside a window station of its own, where its own check finds
// the desktop unseen, and reads that run's results file.
struct NestedRun {
    UnseenRun run;
    std::string results;
};

NestedRun RunTestsUnseen(const UnseenStation &station, const char *name, const std::string &sender,
                         const std::string &filter) {
    std::string folder = files.scratch + "\\" + name, results = folder + "\\results.txt";
    CreateDirectoryA(folder.c_str(), NULL);
    DeleteFileA(results.c_str());
    std::string arguments = "--gtest_brief=1 --gtest_filter=" + filter;
    for (const std::string &option :
         {"--sender=" + sender, "--scratch=" + folder + "\\scratch", "--data=" + files.data,
          "--guide=" + files.userGuide, "--night-bat=" + files.nightBat, "--results=" + results,
          files.failingCalls.empty() ? std::string() : "--failing-calls=" + files.failingCalls})
        if (!option.empty()) arguments += " " + QuotedArgument(option);
    NestedRun nested;
    // Started in this program's current folder, where the paths it was given hold.
    nested.run = RunUnseen(station, ThisProgram(), arguments, ".", kPipe, 300000);
    ReadFileBytes(results, &nested.results);
    DeleteFileA(results.c_str());
    return nested;
}

// The result a test has in a results file ("PASSED   32-bit receiver: Suite.Name",
// "SKIPPED  ...: Suite.Name -- why"): "PASSED", "FAILED", "SKIPPED", or "" when absent.
std::string ResultOf(const std::string &results, const std::string &test) {
    for (const std::string &line : LinesOf(results)) {    // written in text mode: CR LF
        size_t at = line.find("bit receiver: ");
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + 14);
        if (rest != test && rest.compare(0, test.size() + 4, test + " -- ") != 0) continue;
        return line.substr(0, line.find(' '));
    }
    return "";
}

class UnseenDesktop : public Unseen {};

TEST_F(UnseenDesktop, TheBoxTestsCheckTheLinesThere) {
    bool wine = !WineVersion().empty(), failingCalls = !files.failingCalls.empty();
    struct Row {
        const char *test;
        const char *result;
    } rows[] = {
        {"Outcomes.About", "PASSED"},
        {"Outcomes.InvalidCommandShowsTheWordAsTyped", "PASSED"},
        {"Outcomes.NotRunningWithoutAnIndexFile", "PASSED"},
        {"Outcomes.WindowNotFound", "PASSED"},
        {"Outcomes.Delivered", "PASSED"},
        {"HostileCommandLines.EndInTheirOutcome", "PASSED"},
        {"HostileIndexFiles.AFolderNamedLikeTheFileIsNoReceiver", "PASSED"},
        {"BoxIcons.ShowTheExpectedPictures", "SKIPPED"},
        {"WithoutShell32.AboutFallsBackToAPlainBox", wine ? "PASSED" : "SKIPPED"},
        {"FailingCalls.EndInTheirOutcome", failingCalls ? "PASSED" : "SKIPPED"},
        {"SessionZero.SinceVistaTheBoxBecomesALine", "SKIPPED"},
    };
    std::string filter;
    for (const Row &row : rows) filter += (filter.empty() ? "" : ":") + std::string(row.test);
    NestedRun nested = RunTestsUnseen(station, "unseen-desktop", files.sender, filter);
    ASSERT_TRUE(nested.run.started) << "cannot start this program in the station: " << GetLastError();
    // Where Windows' application control refused to start tlv_send.exe there,
    // this case is blocked as those were, not failed.
    size_t blocked = nested.results.find("\nBLOCKED ");
    if (blocked != std::string::npos) {
        size_t error = nested.results.find(": error ", blocked);
        NoteRefusal(error == std::string::npos ? 0 : (DWORD)strtoul(nested.results.c_str() + error + 8, NULL, 10));
        FAIL() << "Windows' application control refused to start tlv_send.exe in the station:\n" << nested.results;
    }
    EXPECT_FALSE(nested.run.timedOut);
    EXPECT_EQ(nested.run.exitCode, 0u) << nested.run.output;
    EXPECT_NE(nested.results.find("\ndesktop: unseen -- window station " + Utf8FromWide(station.name) +
                                  " not marked visible"),
              std::string::npos)
        << "the results file does not say the desktop was unseen:\n" << nested.results;
    for (const Row &row : rows) EXPECT_EQ(ResultOf(nested.results, row.test), row.result) << row.test;
    EXPECT_NE(nested.results.find(" passed, 0 failed, "), std::string::npos) << nested.results << nested.run.output;
    // The reason the box's looks are not checked there.
    EXPECT_NE(nested.results.find("BoxIcons.ShowTheExpectedPictures -- [unseen] no one sees this desktop"), std::string::npos);
}

// The adapted checks can fail: a sender that shows its box where no one sees
// it (the test build, its station check failing) fails them, in seconds.
TEST_F(UnseenDesktop, ABoxThereFailsThem) {
    SKIP_WITHOUT_FAILING_CALLS();
    SetEnvironmentVariableA("TLV_FAILING_CALL", "GetUserObjectInformationW,ProcessIdToSessionId=1");
    NestedRun nested = RunTestsUnseen(station, "unseen-desktop-box", files.failingCalls,
                                      "Outcomes.InvalidCommandShowsTheWordAsTyped:Outcomes.Delivered");
    SetEnvironmentVariableA("TLV_FAILING_CALL", NULL);
    ASSERT_TRUE(nested.run.started);
    EXPECT_FALSE(nested.run.timedOut);
    EXPECT_EQ(nested.run.exitCode, 1u) << nested.run.output;
    EXPECT_NE(nested.results.find("\ndesktop: unseen -- "), std::string::npos) << nested.results;
    EXPECT_EQ(ResultOf(nested.results, "Outcomes.InvalidCommandShowsTheWordAsTyped"), "FAILED");
    EXPECT_NE(nested.results.find("a box where no one sees it: " TLV_TEXT_TITLE), std::string::npos) << nested.results;
    EXPECT_EQ(ResultOf(nested.results, "Outcomes.Delivered"), "PASSED");
}

}  // namespace

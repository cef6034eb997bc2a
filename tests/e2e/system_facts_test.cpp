// The results file's facts on the machine and the version, and the kit's question whether x64 programs run, for every kind of Windows through stand-in answers.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_report.h"
#include "sender_run.h"

namespace {

// TLV_SYSTEM_ANSWERS set for a scope, and the value it had given back after:
// the kit's own check sets one for a whole run.
struct AnswersSet {
    bool had;
    std::string before;
    explicit AnswersSet(const std::string &answers) {
        char value[1024];
        DWORD length = GetEnvironmentVariableA("TLV_SYSTEM_ANSWERS", value, sizeof value);
        had = length > 0 && length < sizeof value;
        if (had) before.assign(value, length);
        SetEnvironmentVariableA("TLV_SYSTEM_ANSWERS", answers.c_str());
    }
    ~AnswersSet() {
        SetEnvironmentVariableA("TLV_SYSTEM_ANSWERS", had ? before.c_str() : NULL);
    }
};

std::vector<std::string> FactsStartingWith(const std::vector<std::string> &facts, const std::string &name) {
    std::vector<std::string> found;
    for (const std::string &fact : facts)
        if (fact.compare(0, name.size(), name) == 0) found.push_back(fact);
    return found;
}

bool EndsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char *VerdictWords(X64Verdict verdict) {
    return verdict == kX64Run ? "run here" : verdict == kX64DoNotRun ? "do not run here" : "cannot tell";
}

std::string Sentence(X64Verdict verdict, const std::string &why) {
    return (verdict == kX64Run        ? "this Windows runs x64 programs: "
            : verdict == kX64DoNotRun ? "this Windows runs no x64 programs: "
                                      : "the test program cannot tell whether this Windows runs x64 programs: ") +
           why;
}

struct MachineRow {
    const char *answers;     // TLV_SYSTEM_ANSWERS
    const char *machines;    // how the Windows line ends
    X64Verdict verdict;
    const char *why;
};

const char kArm64Emulates[] =
    "this is Windows on ARM64, which emulates them: GetMachineTypeAttributes says x64 code runs in user mode";

const MachineRow kMachineRows[] = {
    // x64 Windows, its own programs and 32-bit ones under WOW64.
    {"IsWow64Process2=x64,program=x86", ", 64-bit, processor x64, this program x86 (WOW64)", kX64Run,
     "this is x64 Windows"},
    {"IsWow64Process2=x64,program=x64", ", 64-bit, processor x64, this program x64", kX64Run, "this is x64 Windows"},
    {"IsWow64Process2=x86,program=x86", ", 32-bit, processor x86, this program x86", kX64DoNotRun,
     "this is 32-bit x86 Windows"},
    // Windows 11 on ARM64 emulates both kinds of program.
    {"IsWow64Process2=ARM64,program=x86,GetMachineTypeAttributes=user,RtlGetVersion=10.0.26100",
     ", 64-bit, processor ARM64, this program x86 (emulated)", kX64Run, kArm64Emulates},
    {"IsWow64Process2=ARM64,program=x64,GetMachineTypeAttributes=user,RtlGetVersion=10.0.26100",
     ", 64-bit, processor ARM64, this program x64 (emulated)", kX64Run, kArm64Emulates},
    // ARM64's emulation shows a 32-bit program an x86 machine outside WOW64:
    // IsWow64Process2 is believed over them.
    {"IsWow64Process2=ARM64,GetNativeSystemInfo=x86,IsWow64Process=0,program=x86,GetMachineTypeAttributes=user",
     ", 64-bit, processor ARM64, this program x86 (emulated)", kX64Run, kArm64Emulates},
    {"IsWow64Process2=ARM64,program=x86,GetMachineTypeAttributes=none,RtlGetVersion=10.0.26100",
     ", 64-bit, processor ARM64, this program x86 (emulated)", kX64DoNotRun,
     "this is Windows on ARM64, and GetMachineTypeAttributes says x64 code does not run in user mode"},
    {"IsWow64Process2=ARM64,program=x86,GetMachineTypeAttributes=fails,RtlGetVersion=10.0.26100",
     ", 64-bit, processor ARM64, this program x86 (emulated)", kX64Unknown,
     "this is Windows on ARM64, and GetMachineTypeAttributes failed with 0x80004005"},
    // Without GetMachineTypeAttributes: Windows 10 on ARM64 emulates x86 only;
    // a Windows 11 build without it, or no version at all, cannot be told.
    {"IsWow64Process2=ARM64,program=x86,GetMachineTypeAttributes=missing,RtlGetVersion=10.0.19045",
     ", 64-bit, processor ARM64, this program x86 (emulated)", kX64DoNotRun,
     "this is Windows on ARM64 before Windows 11 (version 10.0 build 19045), which emulates 32-bit x86 programs only"},
    {"IsWow64Process2=ARM64,program=x86,GetMachineTypeAttributes=missing,RtlGetVersion=10.0.22631",
     ", 64-bit, processor ARM64, this program x86 (emulated)", kX64Unknown,
     "this is Windows on ARM64, version 10.0 build 22631, without GetMachineTypeAttributes, which Windows 11 has"},
    {"IsWow64Process2=ARM64,program=x86,GetMachineTypeAttributes=missing,RtlGetVersion=missing",
     ", 64-bit, processor ARM64, this program x86 (emulated)", kX64Unknown,
     "this is Windows on ARM64 of an unknown version, without GetMachineTypeAttributes"},
    // Before IsWow64Process2: GetNativeSystemInfo and IsWow64Process.
    {"IsWow64Process2=missing,GetNativeSystemInfo=x64,IsWow64Process=1,program=x86",
     ", 64-bit, processor x64, this program x86 (WOW64)", kX64Run, "this is x64 Windows"},
    {"IsWow64Process2=missing,GetNativeSystemInfo=x64,IsWow64Process=0,program=x64",
     ", 64-bit, processor x64, this program x64", kX64Run, "this is x64 Windows"},
    {"IsWow64Process2=missing,GetNativeSystemInfo=x86,IsWow64Process=0,program=x86",
     ", 32-bit, processor x86, this program x86", kX64DoNotRun, "this is 32-bit x86 Windows"},
    {"IsWow64Process2=missing,GetNativeSystemInfo=x86,IsWow64Process=missing,program=x86",
     ", 32-bit, processor x86, this program x86", kX64DoNotRun, "this is 32-bit x86 Windows"},
    {"IsWow64Process2=missing,GetNativeSystemInfo=IA64,IsWow64Process=1,program=x86",
     ", 64-bit, processor IA64, this program x86 (emulated)", kX64DoNotRun, "this is Windows on Itanium (IA64)"},
    // Answers that contradict each other, or a machine it does not know: no claim.
    {"IsWow64Process2=missing,GetNativeSystemInfo=x86,IsWow64Process=1,program=x86",
     ", bitness and processor unknown (GetNativeSystemInfo says x86, and IsWow64Process says this program runs "
     "under WOW64), this program x86",
     kX64Unknown, "its processor is unknown: GetNativeSystemInfo says x86, and IsWow64Process says this program runs under WOW64"},
    {"IsWow64Process2=missing,GetNativeSystemInfo=x64,IsWow64Process=0,program=x86",
     ", bitness and processor unknown (GetNativeSystemInfo says x64, and IsWow64Process says this program runs "
     "outside WOW64), this program x86",
     kX64Unknown, "its processor is unknown: GetNativeSystemInfo says x64, and IsWow64Process says this program runs outside WOW64"},
    {"IsWow64Process2=0x5064,program=x64", ", processor machine 0x5064, this program x64 (emulated)", kX64Unknown,
     "its processor is machine 0x5064, which this program does not know"},
};

}  // namespace

// Each kind of Windows: the Windows line names the native processor and this
// program's own, the x64 line and the kit's question give the same answer,
// and the stand-in says it stands in.
TEST(SystemFacts, NameTheProcessorAndWhetherX64ProgramsRun) {
    for (const MachineRow &row : kMachineRows) {
        SCOPED_TRACE(row.answers);
        AnswersSet answers(row.answers);
        std::vector<std::string> facts = SystemFacts();
        ASSERT_FALSE(facts.empty());
        EXPECT_EQ(facts[0].find(std::string("stand-in answers: TLV_SYSTEM_ANSWERS=") + row.answers + " -- "), 0u)
            << facts[0];
        std::vector<std::string> windows = FactsStartingWith(facts, "Windows: ");
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_TRUE(EndsWith(windows[0], row.machines)) << windows[0];
        EXPECT_EQ(FactsStartingWith(facts, "x64 programs: "),
                  std::vector<std::string>{std::string("x64 programs: ") + VerdictWords(row.verdict) + " -- " + row.why});
        X64Answer x64 = RunsX64Programs();
        EXPECT_EQ(x64.verdict, row.verdict);
        EXPECT_EQ(X64Sentence(x64), Sentence(row.verdict, row.why));
    }
}

// A Windows older than the oldest tlv_send supports (the "oldest:" line of
// tests/shipped/imported_functions.txt, given to this program by the build)
// gets a line that says so; that Windows and every later one none. The rows
// stand one step either side of it, in the minor and in the major number.
TEST(SystemFacts, AWindowsOlderThanTheOldestSupportedSaysSo) {
    const unsigned long major = TLV_OLDEST_WINDOWS_MAJOR, minor = TLV_OLDEST_WINDOWS_MINOR;
    ASSERT_GT(major, 1u);
    struct Row {
        unsigned long major, minor;
        bool older;
    } rows[] = {
        {major, minor, false},
        {major, minor + 1, false},
        {major + 1, 0, false},
        {10, 0, false},
        {minor > 0 ? major : major - 1, minor > 0 ? minor - 1 : 99, true},
        {major - 1, minor + 1, true},
    };
    for (const Row &row : rows) {
        std::string version = std::to_string(row.major) + "." + std::to_string(row.minor);
        SCOPED_TRACE("version " + version);
        AnswersSet answers("IsWow64Process2=x86,RtlGetVersion=" + version + ".2600");
        std::vector<std::string> facts = SystemFacts();
        std::vector<std::string> windows = FactsStartingWith(facts, "Windows: ");
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_NE(windows[0].find("(version " + version + " build 2600"), std::string::npos) << windows[0];
        std::vector<std::string> said;
        if (row.older)
            said.push_back("unsupported Windows: version " + version + " is older than " + TLV_OLDEST_WINDOWS_NAME +
                           " (" + std::to_string(major) + "." + std::to_string(minor) +
                           "), the oldest Windows tlv_send supports");
        EXPECT_EQ(FactsStartingWith(facts, "unsupported Windows: "), said);
    }
    AnswersSet unknown("IsWow64Process2=x86,RtlGetVersion=missing");
    std::vector<std::string> facts = SystemFacts();
    EXPECT_TRUE(FactsStartingWith(facts, "unsupported Windows: ").empty());
    EXPECT_EQ(FactsStartingWith(facts, "Windows: ").size(), 1u);
    EXPECT_NE(FactsStartingWith(facts, "Windows: ")[0].find("(version unknown)"), std::string::npos);
}

// selftest.bat's question, asked as it asks it: this program started with
// --runs-x64 answers by its exit status and one line on standard output.
TEST(SystemFacts, RunsX64AnswersByExitStatusAndOneLine) {
    struct Row {
        const char *answers;
        DWORD status;
        const char *line;
    } rows[] = {
        {"IsWow64Process2=ARM64,GetMachineTypeAttributes=user", 0, kArm64Emulates},
        {"IsWow64Process2=x86", 1, "this is 32-bit x86 Windows"},
        {"IsWow64Process2=ARM64,GetMachineTypeAttributes=fails", 2,
         "this is Windows on ARM64, and GetMachineTypeAttributes failed with 0x80004005"},
    };
    wchar_t self[32768];
    DWORD length = GetModuleFileNameW(NULL, self, 32768);
    ASSERT_TRUE(length > 0 && length < 32768);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.answers);
        AnswersSet answers(row.answers);
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
        HANDLE readEnd, writeEnd;
        ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION process;
        bool started = StartProgramWith(self, L"--runs-x64", L"", &startup, true, &process);
        CloseHandle(writeEnd);
        if (!started) {
            CloseHandle(readEnd);
            FAIL() << "this program could not be started again: error " << GetLastError();
        }
        PipeReading reading = {readEnd, ""};
        HANDLE reader = CreateThread(NULL, 0, ReadPipeToEnd, &reading, 0, NULL);
        ASSERT_NE(reader, (HANDLE)NULL);
        bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
        if (!ended) TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(reader, INFINITE);
        CloseHandle(reader);
        CloseHandle(readEnd);
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        ASSERT_TRUE(ended) << "--runs-x64 did not end within 30 s";
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(reading.bytes, Sentence((X64Verdict)row.status, row.line) + "\r\n");
    }
}

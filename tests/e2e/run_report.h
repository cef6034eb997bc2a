// The record of an end-to-end run: the system it ran on, the file it tested, every test's result, and the closing count.
#ifndef TLV_TESTS_E2E_RUN_REPORT_H
#define TLV_TESTS_E2E_RUN_REPORT_H

#include <string>
#include <vector>

// The SHA-256 of a file in lower-case hex, computed by the system's own
// cryptography; empty when the file cannot be read or the system has none.
std::string Sha256OfFile(const std::wstring &path);

// Whether anyone sees this program's desktop, read by the tests themselves:
// not where its window station is not marked visible, nor in session 0 of
// Windows Vista or later (the services' session; its WinSta0 is marked
// visible, and no one looks at it). The sender makes boxes lines on standard
// error there, and the tests of its boxes check those lines instead. why
// says which station and session the run had.
struct DesktopKind {
    bool seen;
    std::string why;
};
DesktopKind ThisDesktop();

// Whether this Windows runs x64 programs: x64 Windows does, and Windows 11
// on ARM64 through emulation; 32-bit Windows and Windows 10 on ARM64 do not.
// The test program answers it for selftest.bat (--runs-x64), which runs the
// 64-bit receiver's suite only where they run; asked from the system itself,
// never from cmd's PROCESSOR_ARCHITECTURE, which names the processor cmd
// runs as, x86 or x64 under ARM64's emulation.
enum X64Verdict { kX64Run = 0, kX64DoNotRun = 1, kX64Unknown = 2 };    // also the exit status of --runs-x64
struct X64Answer {
    X64Verdict verdict;
    std::string why;    // what it rests on: "this is x64 Windows"
};
X64Answer RunsX64Programs();
// The answer as one sentence, the one line --runs-x64 prints: selftest.bat
// writes it as its reason for skipping the 64-bit receiver. It holds none of
// cmd's special characters (& | < > ^ %).
std::string X64Sentence(const X64Answer &answer);

// Lines "name: value" on the system the run is on, for the heading of the
// results file; the kit's README.txt lists them for the user, and the kit's
// check (tools/release/check_selftest_kit.py, its facts table) knows each.
// Among them "Windows:" names the native processor and this program's own
// ("processor ARM64, this program x86 (emulated)"), "x64 programs:" the
// answer above, and, only on a Windows older than the oldest tlv_send
// supports (TLV_OLDEST_WINDOWS_*, from tests/shipped/imported_functions.txt),
// "unsupported Windows:" says so.
//
// Both answer, in the tests, from stand-ins where TLV_SYSTEM_ANSWERS is set:
// comma-separated "Call=answer" entries, a call not named asked as always:
//   IsWow64Process2=MACHINE|missing     the native machine: x86, x64, ARM64, ARM, IA64 or 0xNNNN
//   GetNativeSystemInfo=MACHINE, IsWow64Process=0|1|missing    the fallback where IsWow64Process2 is missing
//   GetMachineTypeAttributes=user|none|fails|missing           for x64 code: user mode enabled, or not
//   RtlGetVersion=MAJOR.MINOR.BUILD|missing
//   program=MACHINE                     this program's own machine, in place of the one it was built for
// The facts then open with a "stand-in answers:" line that says so.
std::vector<std::string> SystemFacts();

// Opens the results file for appending; writes the heading of this run (its
// label, the system, the sender and its SHA-256) and then, as each test
// ends, one line with its result. The last line, "END label: N passed, N
// failed, N skipped", is written when the run has finished. False when the
// file cannot be opened.
bool StartResultsFile(const std::string &path, const std::string &label, const std::vector<std::string> &heading);
void FinishResultsFile();

// A fact a test observed on this Windows that is neither a pass nor a
// failure, as a line "NOTE     label: line" of the results file (none when
// no results file is open).
void ReportNote(const std::string &line);

// Counts the results of every run in the file, prints and appends the closing
// line "N passed, N failed, N skipped", and returns the exit status of the
// whole: 1 when any test failed, a run ended early or nothing passed, else 0.
// Tests that failed because Windows' application control refused to start
// tlv_send.exe are written "BLOCKED" instead of "FAILED": the closing line
// then ends ", N blocked", one more line says that application control
// blocked the run, and the status is 3.
int TotalResults(const std::string &path);

#endif

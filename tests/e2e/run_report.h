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

// Lines "name: value" on the system the run is on, for the heading of the
// results file; the kit's README.txt lists them for the user, and the kit's
// check (tools/release/check_selftest_kit.sh, its facts list) knows each.
std::vector<std::string> SystemFacts();

// Opens the results file for appending; writes the heading of this run (its
// label, the system, the sender and its SHA-256) and then, as each test
// ends, one line with its result. The last line, "END label: N passed, N
// failed, N skipped", is written when the run has finished. False when the
// file cannot be opened.
bool StartResultsFile(const std::string &path, const std::string &label, const std::vector<std::string> &heading);
void FinishResultsFile();

// Counts the results of every run in the file, prints and appends the closing
// line "N passed, N failed, N skipped", and returns the exit status of the
// whole: 1 when any test failed, a run ended early or nothing passed, else 0.
// Tests that failed because Windows' application control refused to start
// tlv_send.exe are written "BLOCKED" instead of "FAILED": the closing line
// then ends ", N blocked", one more line says that application control
// blocked the run, and the status is 3.
int TotalResults(const std::string &path);

#endif

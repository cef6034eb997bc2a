// What the end-to-end tests share: scratch folders, one checked run of the sender, and the checks of each outcome.
#ifndef TLV_TESTS_E2E_CHECKS_H
#define TLV_TESTS_E2E_CHECKS_H

#include <string>
#include <vector>

#include "case_files.h"
#include "sender_run.h"

// The test's own receiver window, standing in for the player's.
extern HWND receiver;

// The files a run tests and reads, named on its command line (Windows paths,
// full or relative to the current folder).
struct TestFiles {
    std::string sender;      // the tlv_send.exe under test
    std::string probeGap;    // the stand-in build that removes tlv.ind between probe and open; empty: none
    std::string failingCalls;  // the stand-in build whose Windows calls fail on request; empty: none
    std::string scratch;     // a folder of the run's own
    std::string drive;       // a drive letter standing for the folder "drive-root" in it, such as "T:"
    bool mapDrive;           // map a free drive letter to that folder for the drive-root case
    std::string data;        // the folder of the case files
    std::string userGuide;   // the user's guide, whose table of command lines is run
    std::string nightBat;    // the guide's example batch file
    std::string results;     // a results file to append every test's result to; empty: none
};
extern TestFiles files;

// The guide and the batch file the user's guide tests read.
#define TLV_USER_GUIDE (files.userGuide.c_str())
#define TLV_NIGHT_BAT (files.nightBat.c_str())

// The version of Wine when the run is under Wine; empty under Windows.
std::string WineVersion();

// A folder of its own per case, holding a copy of the sender and maybe a tlv.ind.
struct Scratch {
    std::string folder;
    std::string exe;
    std::string indexPath;
};

Scratch MakeScratch(const std::string &name);

// Runs the sender and checks that it ended with status 0 and left the index file as it found it.
SenderRun Send(const Scratch &scratch, const std::string &arguments);

std::string Arguments(const std::vector<std::string> &arguments);
std::string HandleLine();

// What a person sees of any box: no owner, one button, OK, and the expected icon.
enum ExpectedIcon { kErrorIcon, kOwnIcon };
void ExpectBoxAsSeen(const SeenBox &box, ExpectedIcon icon);

// The lines of a text without their CR, those that start with `skip` left
// out (none when it is empty).
std::vector<std::string> LinesOf(const std::string &text, const std::string &skip = "");

// Whether someone sees this program's desktop (run_report.h, ThisDesktop),
// read once. Where no one does, the sender shows no box: each box's text
// goes to its standard error as a line, and it ends at once. The checks of
// the outcomes below then check that instead of a box.
bool BoxesShowHere();

// The sender's text as a box showed it, or, where no box shows, as its
// standard error held it (the about box's two lines as one text): one per
// box or line, with no line end.
std::vector<std::string> NoticeTexts(const SenderRun &run);

// No box, the lines on standard error whole (each ending in CR LF), nothing
// posted, status 0, and an end at once.
void ExpectLines(const SenderRun &run, const std::string &lines);

// The cases that read what only a box has (its icon, its controls).
#define SKIP_WHERE_NO_BOX_SHOWS()                                                                                \
    if (!BoxesShowHere())                                                                                        \
    GTEST_SKIP() << "[unseen] no one sees this desktop, so tlv_send shows no box here (its text goes to standard error, " \
                    "which the other tests check)"

void ExpectNotice(const SenderRun &run, const std::string &text);
void ExpectAbout(const SenderRun &run);
void ExpectDelivered(const SenderRun &run, uint32_t wParam, uint32_t lParam);

// The test program itself, started again in one of its helper modes, by the
// UTF-16 path the system keeps: its folder's name may hold letters that the
// ANSI code page cannot write.
std::wstring ThisProgram();

// The cases that need the sender's test build whose Windows calls fail on
// request, which the self-test kit does not carry.
#define SKIP_WITHOUT_FAILING_CALLS()                                                                              \
    if (files.failingCalls.empty())                                                                              \
    GTEST_SKIP() << "[kit] needs a test build of the sender whose Windows calls fail on request (--failing-calls=), " \
                    "which the self-test kit does not carry"

// The rewriting process of the concurrency test: writes the handle to the
// index file in changing forms, over and over, for the given milliseconds.
int RewriteIndexFile(const char *path, const char *handle, int milliseconds);

// The other program of the stale-handle test: a window of its own, held until
// a message arrives or the milliseconds pass; its exit status counts the messages.
int HoldOtherWindow(int milliseconds);

// The publisher's processes of the publishing tests: publishes the two
// windows in turn into the folder for the milliseconds (for ever when
// negative) and returns how often it did; and a receiver window of its own
// that counts the messages it receives until it is closed.
int Republish(const wchar_t *folder, HWND first, HWND second, int milliseconds);
int CountMessagesUntilClosed();

#endif

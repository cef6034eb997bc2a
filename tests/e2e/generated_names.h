// Folder and file names for the sender made from a seed, and what must happen when it is started from each.
#ifndef TLV_TESTS_GENERATED_NAMES_H
#define TLV_TESTS_GENERATED_NAMES_H

#include <stdint.h>

#include <string>
#include <vector>

// Where a generated name's folders start: the run's own scratch folder (a
// long path of its own), or the root of the drive letter that stands for
// scratch\drive-root, where a name can use nearly all 259 units.
enum NameBase { kBaseScratch, kBaseDriveRoot };

// How the sender is started: by CreateProcessW with its full path, as a
// shell or a launcher does; by the short (8.3) form of that path; through
// the command interpreter, by a command line or by a batch file; through a
// junction to its folder.
enum NameStart { kByPath, kByShortForm, kByCommandLine, kByBatchFile, kThroughJunction };

// Which of its three answers the folder's tlv.ind is to give.
enum NameAnswer { kAnswerDelivered, kAnswerWindowNotFound, kAnswerNotRunning };

// What must happen: the answer; no start at all (CreateProcess refuses the
// path); the answer if the system starts it at all (a folder whose name ends
// in a dot or a blank, which an ordinary path may not reach); or the name
// cannot be made where the test runs.
enum NameOutcome { kOutcomeAnswer, kOutcomeNotStarted, kOutcomeAnswerIfStarted, kOutcomeNotMade };

struct GeneratedName {
    unsigned index;                     // its place in the seed's sequence
    NameBase base;
    std::vector<std::wstring> folders;  // the folders below the base, outermost first
    std::wstring file;                  // the sender's file name
    NameStart start;
    NameAnswer answer;
    std::vector<std::string> kinds;     // what the name was drawn from, for the report
    // The oracle's word on it.
    NameOutcome outcome;
    std::string why;                    // for every outcome but kOutcomeAnswer
};

// The name at index of the sequence that seed and the code page give, for a
// base whose own path (without a trailing backslash) is baseLength UTF-16
// units long for each base. The same seed, page and base lengths give the
// same names on every machine: the draws are this file's own, not the C++
// library's distributions, whose results differ between libraries.
GeneratedName GenerateName(uint64_t seed, unsigned codePage, unsigned index, const size_t baseLength[2]);

// The oracle: sets outcome and why from the name itself, for the path it is
// started by (startPath: the full path CreateProcessW is given).
void JudgeName(GeneratedName *name, const std::wstring &startPath);

// The name's parts joined below the base path, with backslashes.
std::wstring FolderOf(const GeneratedName &name, const std::wstring &basePath);

// A UTF-16 text as a C++ wide literal, every unit past ASCII as \uXXXX, to
// copy a failing name into kPathCases.
std::string WideLiteral(const std::wstring &text);

// The length of a UTF-16 text in UTF-8 bytes, as the Unix file system under
// Wine keeps the name.
size_t Utf8Length(const std::wstring &text);

#endif

// The Windows version a test run was asked to run under (a line of tests/e2e/windows_versions.txt), and the check that the system presents it.
#ifndef TLV_TESTS_E2E_WINDOWS_VERSION_H
#define TLV_TESTS_E2E_WINDOWS_VERSION_H

#include <string>

// What a program is told and given on one Windows version.
struct WindowsVersion {
    std::string name;    // Wine's name for it: winxp, win7, win11, ...
    std::string told;    // GetVersion's answer to a program without a manifest: "5.1", "6.2"
    std::string real;    // RtlGetVersion's: "5.1.2600", "10.0.22000"
    std::string kind;    // "workstation" or "server"
};

// Reads "NAME TOLD REAL KIND" (the first four words of a line of the table); false if it is not that.
bool ReadWindowsVersion(const std::string &line, WindowsVersion *version);

// The system's own version (ntdll's RtlGetVersion, looked up), which no
// manifest, and no lack of one, changes; false where it cannot be had.
struct _OSVERSIONINFOEXW;
bool RealVersion(_OSVERSIONINFOEXW *version);

// What this process is told and given; name left empty.
WindowsVersion PresentedWindowsVersion();

// The three answers as a line: "GetVersion 5.1, RtlGetVersion 5.1.2600, workstation".
std::string Describe(const WindowsVersion &version);

// For a test program's option --windows=LINE: the run is worth something only
// under the version asked for. Prints what the system presents; returns false,
// having said what differs, when it is not the version asked for.
bool CheckPresentedWindowsVersion(const std::string &asked);

#endif

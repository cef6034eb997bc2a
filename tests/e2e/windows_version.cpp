// The check that the system presents the Windows version a test run was asked for, before any of its cases runs.
#include "windows_version.h"

#include <windows.h>

#include <stdio.h>

#include <sstream>

bool ReadWindowsVersion(const std::string &line, WindowsVersion *version) {
    std::istringstream words(line);
    return (bool)(words >> version->name >> version->told >> version->real >> version->kind) &&
           (version->kind == "workstation" || version->kind == "server");
}

bool RealVersion(OSVERSIONINFOEXW *version) {
    typedef LONG(WINAPI * VersionCall)(OSVERSIONINFOEXW *);
    VersionCall getVersion = (VersionCall)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion");
    *version = OSVERSIONINFOEXW();
    version->dwOSVersionInfoSize = sizeof *version;
    return getVersion != NULL && getVersion(version) == 0;
}

WindowsVersion PresentedWindowsVersion() {
    WindowsVersion presented;
    // The low word's low byte is the major version, its high byte the minor.
    DWORD told = GetVersion();
    presented.told = std::to_string(LOBYTE(LOWORD(told))) + "." + std::to_string(HIBYTE(LOWORD(told)));
    OSVERSIONINFOEXW real;
    if (!RealVersion(&real)) {
        presented.real = presented.kind = "unknown";
        return presented;
    }
    presented.real = std::to_string(real.dwMajorVersion) + "." + std::to_string(real.dwMinorVersion) + "." +
                     std::to_string(real.dwBuildNumber);
    presented.kind = real.wProductType == VER_NT_WORKSTATION ? "workstation" : "server";
    return presented;
}

std::string Describe(const WindowsVersion &version) {
    return "GetVersion " + version.told + ", RtlGetVersion " + version.real + ", " + version.kind;
}

bool CheckPresentedWindowsVersion(const std::string &asked) {
    WindowsVersion expected, presented = PresentedWindowsVersion();
    if (!ReadWindowsVersion(asked, &expected)) {
        fprintf(stderr, "--windows= takes \"NAME GETVERSION RTLGETVERSION workstation|server\" "
                        "(a line of tests/e2e/windows_versions.txt), not \"%s\"\n", asked.c_str());
        return false;
    }
    printf("[ windows  ] %s\n", Describe(presented).c_str());
    fflush(stdout);
    if (presented.told == expected.told && presented.real == expected.real && presented.kind == expected.kind)
        return true;
    // A suite that ran under another version than its name says would prove
    // nothing about the one it names: none of its cases runs.
    fprintf(stderr,
            "this run is for Windows version %s (%s), and the system presents %s: none of the cases ran. "
            "Under Wine the prefix's setting HKCU\\Software\\Wine, value Version, chooses it "
            "(tools/wine/suite.sh --windows=%s sets it).\n",
            expected.name.c_str(), Describe(expected).c_str(), Describe(presented).c_str(), expected.name.c_str());
    return false;
}

// The record of an end-to-end run: the system it ran on, the file it tested, every test's result, and the closing count.
#include "run_report.h"

#include <windows.h>
#include <wincrypt.h>

#include <stdio.h>
#include <string.h>
#include <wctype.h>

#include <set>

#include <gtest/gtest.h>

#include "sender_run.h"

// Through CryptoAPI, which every Windows since XP SP3 and Wine have: a user's
// machine need not have certutil or any other tool for it.
std::string Sha256OfFile(const std::wstring &path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return "";
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    std::string hex;
    if (CryptAcquireContextW(&provider, NULL, NULL, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
        CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
        static BYTE buffer[1 << 16];
        DWORD got = 0;
        bool read = true;
        for (;;) {
            if (!ReadFile(file, buffer, sizeof buffer, &got, NULL)) read = false;
            if (!read || got == 0) break;
            if (!CryptHashData(hash, buffer, got, 0)) {
                read = false;
                break;
            }
        }
        BYTE digest[32];
        DWORD length = sizeof digest;
        if (read && CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0) && length == sizeof digest) {
            for (BYTE byte : digest) {
                char two[3];
                snprintf(two, sizeof two, "%02x", byte);
                hex += two;
            }
        }
    }
    if (hash != 0) CryptDestroyHash(hash);
    if (provider != 0) CryptReleaseContext(provider, 0);
    CloseHandle(file);
    return hex;
}

namespace {

std::string RegistryText(const wchar_t *name) {
    HKEY key;
    // The 64-bit view where there is one: a 32-bit program would otherwise read the copy kept for 32-bit programs.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != 0)
        return "";
    wchar_t value[256] = L"";
    DWORD size = sizeof value - sizeof value[0], type = 0;
    LONG status = RegQueryValueExW(key, name, NULL, &type, (BYTE *)value, &size);
    RegCloseKey(key);
    return status == 0 && type == REG_SZ ? Utf8FromWide(value) : "";
}

std::string ProcessorName(WORD architecture) {
    switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL: return "x86";
    case PROCESSOR_ARCHITECTURE_AMD64: return "x64";
    case 12: return "ARM64";     // PROCESSOR_ARCHITECTURE_ARM64, newer than some headers
    case PROCESSOR_ARCHITECTURE_ARM: return "ARM";
    default: return "processor " + std::to_string(architecture);
    }
}

// The system's own version, which a program without a manifest is not told by GetVersionEx.
bool RealVersion(OSVERSIONINFOEXW *version) {
    typedef LONG(WINAPI * VersionCall)(OSVERSIONINFOEXW *);
    VersionCall getVersion = (VersionCall)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlGetVersion");
    *version = OSVERSIONINFOEXW();
    version->dwOSVersionInfoSize = sizeof *version;
    return getVersion != NULL && getVersion(version) == 0;
}

}  // namespace

DesktopKind ThisDesktop() {
    DesktopKind kind = {true, ""};
    HWINSTA station = GetProcessWindowStation();
    wchar_t name[256] = L"";
    DWORD length = 0;
    std::string stationName = station != NULL &&
                                      GetUserObjectInformationW(station, UOI_NAME, name, sizeof name - sizeof name[0], &length)
                                  ? Utf8FromWide(name)
                                  : "(name unknown)";
    USEROBJECTFLAGS flags = {};
    if (station == NULL || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &length)) {
        kind.why = "window station " + stationName + ", its flags unknown (error " + std::to_string(GetLastError()) + ")";
    } else if (flags.dwFlags & WSF_VISIBLE) {
        kind.why = "window station " + stationName + " marked visible";
    } else {
        kind.seen = false;
        kind.why = "window station " + stationName + " not marked visible";
    }
    OSVERSIONINFOEXW version;
    bool vistaOrLater = RealVersion(&version) && version.dwMajorVersion >= 6;
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
        kind.why += ", session unknown (error " + std::to_string(GetLastError()) + ")";
    } else if (session == 0 && vistaOrLater) {
        kind.seen = false;
        kind.why += ", session 0, the services' session since Windows Vista, whose desktop no one sees";
    } else {
        kind.why += ", session " + std::to_string(session);
    }
    return kind;
}

std::vector<std::string> SystemFacts() {
    std::vector<std::string> facts;
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    OSVERSIONINFOEXW version;
    char number[96] = "unknown";
    if (RealVersion(&version))
        snprintf(number, sizeof number, "%lu.%lu build %lu", version.dwMajorVersion, version.dwMinorVersion,
                 version.dwBuildNumber);
    std::string product = RegistryText(L"ProductName"), release = RegistryText(L"DisplayVersion");
    if (release.empty()) release = RegistryText(L"ReleaseId");
    std::string windows = product.empty() ? "Windows" : product;
    if (!release.empty()) windows += " " + release;
    windows += std::string(" (version ") + number;
    if (version.szCSDVersion[0] != 0) windows += ", " + Utf8FromWide(version.szCSDVersion);
    windows += ")";

    BOOL wow64 = FALSE;
    bool bits64 = sizeof(void *) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
    SYSTEM_INFO native;
    GetNativeSystemInfo(&native);
    facts.push_back("Windows: " + windows + ", " + (bits64 ? "64-bit" : "32-bit") + ", processor " +
                    ProcessorName(native.wProcessorArchitecture));

    typedef const char *(__cdecl * WineVersionCall)();
    WineVersionCall wine = (WineVersionCall)(void *)GetProcAddress(ntdll, "wine_get_version");
    facts.push_back(std::string("Wine: ") + (wine != NULL ? wine() : "no, this is Windows itself"));

    char pages[96];
    snprintf(pages, sizeof pages, "ANSI %u, OEM %u; system language 0x%04X", GetACP(), GetOEMCP(),
             GetSystemDefaultLangID());
    facts.push_back(std::string("system code page: ") + pages);

    DesktopKind desktop = ThisDesktop();
    facts.push_back(std::string("desktop: ") +
                    (desktop.seen ? "seen -- " : "unseen -- ") + desktop.why +
                    (desktop.seen ? "; the box tests read the boxes"
                                  : "; tlv_send writes each box's text to standard error instead, and the box "
                                    "tests check those lines"));
    return facts;
}

namespace {

FILE *resultsFile;
std::string runLabel;
int passed, failed, skipped, blocked;

void WriteLine(const std::string &line) {
    fputs(line.c_str(), resultsFile);
    fputc('\n', resultsFile);
    fflush(resultsFile);    // a run cut short keeps every line written so far
}

// A message on one line: its line breaks become " / ".
std::string OneLine(const std::string &text) {
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') line += " / ";
        else line += c;
    }
    return line;
}

class ResultsWriter : public testing::EmptyTestEventListener {
    unsigned refusedBefore = 0;
    void OnTestStart(const testing::TestInfo &) override {
        refusedBefore = RefusedStarts();
    }
    void OnTestEnd(const testing::TestInfo &test) override {
        const testing::TestResult &result = *test.result();
        std::string name = std::string(test.test_suite_name()) + "." + test.name();
        if (result.Failed() && RefusedStarts() > refusedBefore) {
            // Not a fault of tlv_send's: Windows would not start it.
            blocked++;
            WriteLine("BLOCKED  " + runLabel + ": " + name + " -- Windows' application control refused to start " +
                      "tlv_send.exe: error " + std::to_string(LastRefusal()) + ", " +
                      ApplicationControlError(LastRefusal()));
        } else if (result.Skipped()) {
            skipped++;
            std::string reason;
            for (int i = 0; i < result.total_part_count() && reason.empty(); i++)
                if (result.GetTestPartResult(i).skipped()) {
                    // The reason alone; the test's name already says which case it is.
                    std::string message = result.GetTestPartResult(i).message();
                    reason = OneLine(message.substr(0, message.find("\nGoogle Test trace:")));
                }
            WriteLine("SKIPPED  " + runLabel + ": " + name + " -- " + (reason.empty() ? "no reason given" : reason));
        } else if (result.Failed()) {
            failed++;
            WriteLine("FAILED   " + runLabel + ": " + name);
            // What failed, so that a user can send the file and be understood.
            for (int i = 0; i < result.total_part_count(); i++) {
                const testing::TestPartResult &part = result.GetTestPartResult(i);
                if (!part.failed()) continue;
                std::string where = std::string(part.file_name() != NULL ? part.file_name() : "") + ":" +
                                    std::to_string(part.line_number());
                WriteLine("    " + where + ": " + OneLine(part.message()).substr(0, 2000));
            }
        } else {
            passed++;
            WriteLine("PASSED   " + runLabel + ": " + name);
        }
    }
};

}  // namespace

bool StartResultsFile(const std::string &path, const std::string &label, const std::vector<std::string> &heading) {
    resultsFile = fopen(path.c_str(), "a");
    if (resultsFile == NULL) return false;
    runLabel = label;
    for (const std::string &line : heading) WriteLine(line);
    testing::UnitTest::GetInstance()->listeners().Append(new ResultsWriter);
    return true;
}

void FinishResultsFile() {
    if (resultsFile == NULL) return;
    WriteLine("END " + runLabel + ": " + std::to_string(passed) + " passed, " + std::to_string(failed) +
              " failed, " + std::to_string(skipped) + " skipped" +
              (blocked > 0 ? ", " + std::to_string(blocked) + " blocked" : ""));
    fclose(resultsFile);
    resultsFile = NULL;
}

namespace {

bool StartsWith(const std::string &text, const char *prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// selftest.bat remembers in TLV_SELFTEST_STARTED_AS how its command
// interpreter was started: a double-click starts it as
// cmd.exe /c ""...\selftest.bat" ", and its window closes as soon as the batch
// file ends, before anyone could read the closing line.
bool StartedByADoubleClick() {
    wchar_t line[8192];
    DWORD length = GetEnvironmentVariableW(L"TLV_SELFTEST_STARTED_AS", line, 8192);
    if (length == 0 || length >= 8192) return false;
    std::wstring started(line, length);
    for (wchar_t &c : started) c = (wchar_t)towlower(c);
    return started.find(L"/c \"\"") != std::wstring::npos;
}

}  // namespace

int TotalResults(const std::string &path) {
    FILE *file = fopen(path.c_str(), "r");
    if (file == NULL) {
        printf("%s cannot be read: no test has run.\n0 passed, 1 failed, 0 skipped\n", path.c_str());
        return 1;
    }
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    int passedTotal = 0, failedTotal = 0, skippedTotal = 0, blockedTotal = 0;
    std::set<std::string> open;      // runs begun and not ended
    std::vector<std::string> begun;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (StartsWith(line, "PASSED ")) passedTotal++;
        else if (StartsWith(line, "FAILED ")) failedTotal++;
        else if (StartsWith(line, "SKIPPED ")) skippedTotal++;
        else if (StartsWith(line, "BLOCKED ")) blockedTotal++;
        else if (StartsWith(line, "BEGIN ")) {
            open.insert(line.substr(6));
            begun.push_back(line.substr(6));
        } else if (StartsWith(line, "END ")) {
            open.erase(line.substr(4, line.find(':') - 4));
        }
    }
    fclose(file);
    file = fopen(path.c_str(), "a");
    for (const std::string &run : begun) {
        if (!open.count(run)) continue;
        failedTotal++;
        std::string line = "FAILED   " + run + ": the test program ended before its last test, or could not start";
        printf("%s\n", line.c_str());
        if (file != NULL) fprintf(file, "%s\n", line.c_str());
    }
    char closing[256];
    snprintf(closing, sizeof closing, "%d passed, %d failed, %d skipped", passedTotal, failedTotal, skippedTotal);
    // Tests that could not start tlv_send.exe at all tell nothing of it: they
    // are counted apart, and the last line says why.
    if (blockedTotal > 0)
        snprintf(closing + strlen(closing), sizeof closing - strlen(closing),
                 ", %d blocked\nWindows' application control blocked the run: it refused to start the unsigned "
                 "tlv_send.exe (README.txt, \"Windows that block unknown programs\")",
                 blockedTotal);
    if (file != NULL) {
        fprintf(file, "%s\n", closing);
        fclose(file);
    }
    printf("Every test and its result: %s\n%s\n", path.c_str(), closing);
    fflush(stdout);
    if (StartedByADoubleClick()) {
        printf("Press Enter to close this window.\n");
        fflush(stdout);
        getchar();
    }
    if (blockedTotal > 0) return 3;
    return failedTotal > 0 || passedTotal == 0 ? 1 : 0;
}

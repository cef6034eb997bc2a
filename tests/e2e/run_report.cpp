// The record of an end-to-end run: the system it ran on, the file it tested, every test's result, and the closing count.
#include "run_report.h"

#include <windows.h>
#include <wincrypt.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include <set>

#include <gtest/gtest.h>

#include "e2e_checks.h"
#include "sender_run.h"
#include "windows_version.h"

// Through CryptoAPI, which every Windows since XP SP3 and Wine have: a user's
// machine need not have certutil or any other tool for it.
std::string Sha256OfFile(const std::wstring &path) {
    // Gives the lowercase hex SHA-256 of the file's bytes, or "" when the file cannot be opened,
    // the provider or hash cannot be had, a read or hash step fails, or the digest is not 32 bytes
    // long; a full result is always 64 characters, two for each digest byte.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return "";
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    std::string hex;
    // PROV_RSA_AES is the provider type that offers CALG_SHA_256, and CRYPT_VERIFYCONTEXT asks for
    // no stored key container, so hashing needs no key store of the user's.
    if (CryptAcquireContextW(&provider, NULL, NULL, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
        CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
        // Static, so the 64 KiB lives outside the stack and is shared by every call.
        static BYTE buffer[1 << 16];
        DWORD got = 0;
        bool read = true;
        // Reads until ReadFile reports 0 bytes at the end of the file; a failed read or a failed
        // CryptHashData clears read, so that a partly hashed file gives "" rather than a digest of
        // its first blocks.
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
    // Runs on every path once the file is open; both handles start at 0, so one never acquired is
    // skipped, and the hash goes before the provider it was made from.
    if (hash != 0) CryptDestroyHash(hash);
    if (provider != 0) CryptReleaseContext(provider, 0);
    CloseHandle(file);
    return hex;
}

namespace {

// A REG_SZ value of the CurrentVersion key as UTF-8; "" when the key cannot be opened, the value
// is missing, is of another type (REG_EXPAND_SZ or REG_DWORD alike), or does not fit.
std::string RegistryText(const wchar_t *name) {
    HKEY key;
    // The 64-bit view where there is one: a 32-bit program would otherwise read the copy kept for 32-bit programs.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != 0)
        return "";
    wchar_t value[256] = L"";
    // Offers one unit less than the buffer, 510 bytes of 512, so the zeroed last unit ends the
    // string even when the stored value has no terminator of its own.
    DWORD size = sizeof value - sizeof value[0], type = 0;
    LONG status = RegQueryValueExW(key, name, NULL, &type, (BYTE *)value, &size);
    RegCloseKey(key);
    return status == 0 && type == REG_SZ ? Utf8FromWide(value) : "";
}

const USHORT kMachineX86 = 0x014C, kMachineX64 = 0x8664, kMachineArm64 = 0xAA64, kMachineArm = 0x01C4,
             kMachineIa64 = 0x0200;    // IMAGE_FILE_MACHINE_*

// The one table behind KnownMachine, MachineName and MachineNamed, so a name printed by one is
// read back to the same number by the other.
const struct {
    USHORT machine;
    const char *name;
} kMachineNames[] = {
    {kMachineX86, "x86"}, {kMachineX64, "x64"}, {kMachineArm64, "ARM64"}, {kMachineArm, "ARM"}, {kMachineIa64, "IA64"},
};

bool KnownMachine(USHORT machine) {
    for (const auto &named : kMachineNames)
        if (named.machine == machine) return true;
    return false;
}

// A number missing from the table is shown with four hex digits, 0x1234 as "machine 0x1234".
std::string MachineName(USHORT machine) {
    for (const auto &named : kMachineNames)
        if (named.machine == machine) return named.name;
    char number[32];
    snprintf(number, sizeof number, "machine 0x%04X", machine);
    return number;
}

// A machine by the name MachineName gives it, or by its number ("0xAA64"); 0 for anything else.
USHORT MachineNamed(const std::string &name) {
    for (const auto &named : kMachineNames)
        if (name == named.name) return named.machine;
    // strtoul stops at the first character that is not a hex digit and the result is cut to 16
    // bits: "0xAA64" gives 0xAA64, as "ARM64" does, "0x1AA64" also gives 0xAA64, and "0xZZ" gives
    // 0; "0x" alone is too short and gives 0.
    if (name.size() > 2 && name.compare(0, 2, "0x") == 0) return (USHORT)strtoul(name.c_str() + 2, NULL, 16);
    return 0;
}

// Turns SYSTEM_INFO's processor architecture into a machine number; 0 for any other, which
// NativeMachine reports as unknown.
USHORT MachineOfArchitecture(WORD architecture) {
    switch (architecture) {
    case PROCESSOR_ARCHITECTURE_INTEL: return kMachineX86;
    case PROCESSOR_ARCHITECTURE_AMD64: return kMachineX64;
    case 12: return kMachineArm64;     // PROCESSOR_ARCHITECTURE_ARM64, newer than some headers
    case PROCESSOR_ARCHITECTURE_ARM: return kMachineArm;
    case PROCESSOR_ARCHITECTURE_IA64: return kMachineIa64;
    default: return 0;
    }
}

bool Is64BitMachine(USHORT machine) {
    return machine == kMachineX64 || machine == kMachineArm64 || machine == kMachineIa64;
}

// TLV_SYSTEM_ANSWERS: the tests' stand-in for the system's answers on its
// machine and version, which only a machine of each kind could give:
// "Call=answer" entries separated by commas (run_report.h lists them). A call
// it does not name is asked as always.
std::string StandInAnswers() {
    // Read afresh at each call; unset, or longer than 1023 characters (GetEnvironmentVariableA
    // then returns the size it needs), gives "", and every call is asked of the system.
    char value[1024];
    DWORD length = GetEnvironmentVariableA("TLV_SYSTEM_ANSWERS", value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : "";
}

// The first comma-separated entry that begins exactly with "call=" gives its answer, which may be
// empty; the "=" in the key keeps "program" from matching "programX=...". With
// "IsWow64Process=1,program=x86", asking for "program" skips the first 17 characters past its
// comma and answers "x86". A space after a comma makes the next entry match nothing.
bool StandIn(const char *call, std::string *answer) {
    std::string all = StandInAnswers(), key = std::string(call) + "=";
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find(',', start);
        if (end == std::string::npos) end = all.size();
        if (all.compare(start, key.size(), key) == 0) {
            *answer = all.substr(start + key.size(), end - start - key.size());
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Looked up by name, so a call that an older kernel32 lacks gives NULL here instead of keeping the
// program from loading.
FARPROC Kernel32Call(const char *name) {
    return GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
}

// The machine this program was built for: under any emulation it runs as one.
USHORT ProgramMachine() {
    // A "program" answer that MachineNamed cannot read is ignored and the machine compiled for is
    // given.
    std::string given;
    if (StandIn("program", &given) && MachineNamed(given) != 0) return MachineNamed(given);
#if defined(__x86_64__)
    return kMachineX64;
#elif defined(__i386__)
    return kMachineX86;
#elif defined(__aarch64__)
    return kMachineArm64;
#else
#error "a processor this program does not know"
#endif
}

struct MachineAnswer {
    USHORT machine;     // the processor Windows runs on natively (IMAGE_FILE_MACHINE_*); 0: unknown
    std::string why;    // when unknown, why
};

// IsWow64Process2 (Windows 10 1709 and later, so every Windows on ARM64)
// names the native machine to any program. Where it is missing, there is no
// ARM64 and GetNativeSystemInfo names the processor; under ARM64's emulation
// it would name x86 or x64 instead, and IsWow64Process say FALSE for a 32-bit
// program, so they serve only as the fallback. For a 32-bit program, WOW64
// and a 64-bit processor go together: where the two disagree, neither is taken.
MachineAnswer NativeMachine() {
    typedef BOOL(WINAPI * Wow64Process2Call)(HANDLE, USHORT *, USHORT *);
    typedef BOOL(WINAPI * Wow64ProcessCall)(HANDLE, BOOL *);
    typedef void(WINAPI * SystemInfoCall)(SYSTEM_INFO *);
    std::string given;
    // An answer naming no machine, "missing" for one, falls through to the older calls just as an
    // absent IsWow64Process2 or a native of 0 does.
    if (StandIn("IsWow64Process2", &given)) {
        if (MachineNamed(given) != 0) return {MachineNamed(given), ""};
    } else {
        Wow64Process2Call call = (Wow64Process2Call)(void *)Kernel32Call("IsWow64Process2");
        USHORT process = 0, native = 0;
        if (call != NULL && call(GetCurrentProcess(), &process, &native) && native != 0) return {native, ""};
    }
    USHORT native;
    if (StandIn("GetNativeSystemInfo", &given)) {
        native = MachineNamed(given);
    } else {
        SYSTEM_INFO info = {};
        SystemInfoCall call = (SystemInfoCall)(void *)Kernel32Call("GetNativeSystemInfo");
        // GetSystemInfo reports the emulated processor to a program under WOW64, which the
        // IsWow64Process check below then contradicts.
        if (call != NULL) call(&info);
        else GetSystemInfo(&info);
        native = MachineOfArchitecture(info.wProcessorArchitecture);
    }
    if (native == 0) return {0, "GetNativeSystemInfo names no processor this program knows"};
    // -1 also when the answer is neither "0" nor "1" or the call fails: the check below is then
    // skipped and the native machine taken as given.
    int wow64 = -1;    // no answer
    if (StandIn("IsWow64Process", &given)) {
        if (given == "0" || given == "1") wow64 = given == "1";
    } else {
        Wow64ProcessCall call = (Wow64ProcessCall)(void *)Kernel32Call("IsWow64Process");
        BOOL is = FALSE;
        if (call != NULL && call(GetCurrentProcess(), &is)) wow64 = is ? 1 : 0;
    }
    // Only a 32-bit x86 program is checked: native x64 with IsWow64Process saying 0, or native x86
    // with it saying 1, gives an unknown machine with both answers named as the reason.
    if (ProgramMachine() == kMachineX86 && wow64 >= 0 && (wow64 == 1) != Is64BitMachine(native))
        return {0, "GetNativeSystemInfo says " + MachineName(native) + ", and IsWow64Process says this program runs " +
                       (wow64 == 1 ? "under" : "outside") + " WOW64"};
    return {native, ""};
}

struct VersionNumbers {
    bool known;
    unsigned long major, minor, build;
    std::string servicePack;
};

// A given "RtlGetVersion" answer must hold three numbers, as in "10.0.22631", to count as known;
// "10.0" fills major and minor yet leaves known false. Given answers carry no service pack.
VersionNumbers SystemVersion() {
    VersionNumbers version = {};
    std::string given;
    if (StandIn("RtlGetVersion", &given)) {
        version.known = sscanf(given.c_str(), "%lu.%lu.%lu", &version.major, &version.minor, &version.build) == 3;
        return version;
    }
    OSVERSIONINFOEXW real;
    if (!RealVersion(&real)) return version;
    version.known = true;
    version.major = real.dwMajorVersion;
    version.minor = real.dwMinorVersion;
    version.build = real.dwBuildNumber;
    if (real.szCSDVersion[0] != 0) version.servicePack = Utf8FromWide(real.szCSDVersion);
    return version;
}

// {10, 0, 19045} reads "version 10.0 build 19045".
std::string VersionText(const VersionNumbers &version) {
    return "version " + std::to_string(version.major) + "." + std::to_string(version.minor) + " build " +
           std::to_string(version.build);
}

// Windows 11 on ARM64 runs x64 programs through emulation, Windows 10 on ARM64
// only 32-bit x86 ones. GetMachineTypeAttributes (Windows 11, build 22000 on)
// says whether x64 code runs in user mode. IsWow64GuestMachineSupported
// cannot say it: it answers for WOW64's guests, and x64 programs on ARM64 do
// not run under WOW64.
X64Answer X64OnArm64(const VersionNumbers &version) {
    // Reached only for an ARM64 native machine. Given answers: "missing" acts as an absent call,
    // "user" sets the user-mode bit, "none" sets no bit, and anything else fails with E_FAIL.
    typedef HRESULT(WINAPI * MachineTypeAttributesCall)(USHORT, int *);
    const int kUserEnabled = 1;    // MACHINE_ATTRIBUTES
    std::string given;
    bool standIn = StandIn("GetMachineTypeAttributes", &given);
    MachineTypeAttributesCall call =
        standIn ? NULL : (MachineTypeAttributesCall)(void *)Kernel32Call("GetMachineTypeAttributes");
    if (standIn ? given != "missing" : call != NULL) {
        int attributes = 0;
        HRESULT status = S_OK;
        if (!standIn) status = call(kMachineX64, &attributes);
        else if (given == "user") attributes = kUserEnabled;
        else if (given != "none") status = E_FAIL;
        // The HRESULT is printed as eight hex digits, E_FAIL as 0x80004005.
        if (FAILED(status)) {
            char hex[16];
            snprintf(hex, sizeof hex, "0x%08lX", (unsigned long)status);
            return {kX64Unknown, std::string("this is Windows on ARM64, and GetMachineTypeAttributes failed with ") + hex};
        }
        if (attributes & kUserEnabled)
            return {kX64Run, "this is Windows on ARM64, which emulates them: GetMachineTypeAttributes says x64 code "
                             "runs in user mode"};
        return {kX64DoNotRun, "this is Windows on ARM64, and GetMachineTypeAttributes says x64 code does not run in "
                              "user mode"};
    }
    // Without the call, the version decides: 10.0 build 19045 does not run x64 programs, while
    // 10.0 build 22631 cannot be told, since Windows 11 should have had the call.
    if (!version.known)
        return {kX64Unknown, "this is Windows on ARM64 of an unknown version, without GetMachineTypeAttributes"};
    if (version.major < 10 || (version.major == 10 && version.build < 22000))
        return {kX64DoNotRun, "this is Windows on ARM64 before Windows 11 (" + VersionText(version) +
                                  "), which emulates 32-bit x86 programs only"};
    return {kX64Unknown, "this is Windows on ARM64, " + VersionText(version) +
                             ", without GetMachineTypeAttributes, which Windows 11 has"};
}

X64Answer DecideX64(const MachineAnswer &native, const VersionNumbers &version) {
    switch (native.machine) {
    // NativeMachine's reason is carried into the answer.
    case 0: return {kX64Unknown, "its processor is unknown: " + native.why};
    case kMachineX64: return {kX64Run, "this is x64 Windows"};
    case kMachineX86: return {kX64DoNotRun, "this is 32-bit x86 Windows"};
    case kMachineArm: return {kX64DoNotRun, "this is 32-bit ARM Windows"};
    case kMachineIa64: return {kX64DoNotRun, "this is Windows on Itanium (IA64)"};
    case kMachineArm64: return X64OnArm64(version);
    default: return {kX64Unknown, "its processor is " + MachineName(native.machine) + ", which this program does not know"};
    }
}

}  // namespace

// Begins as seen and turns unseen when the window station lacks WSF_VISIBLE or the process is in
// session 0 on Vista or later; flags or a session that cannot be read leave it seen with the error
// in the reason, which gathers both parts, as in "window station WinSta0 marked visible, session
// 1".
DesktopKind ThisDesktop() {
    DesktopKind kind = {true, ""};
    HWINSTA station = GetProcessWindowStation();
    wchar_t name[256] = L"";
    DWORD length = 0;
    // The size passed is one unit short of the buffer, so the name stays terminated.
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
    // Session 0 counts as unseen only from major version 6 on; before that, session 0 was also the
    // console user's.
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

X64Answer RunsX64Programs() {
    return DecideX64(NativeMachine(), SystemVersion());
}

std::string X64Sentence(const X64Answer &answer) {
    switch (answer.verdict) {
    case kX64Run: return "this Windows runs x64 programs: " + answer.why;
    case kX64DoNotRun: return "this Windows runs no x64 programs: " + answer.why;
    default: return "the test program cannot tell whether this Windows runs x64 programs: " + answer.why;
    }
}

// The lines in order: TLV_SYSTEM_ANSWERS when set, Windows, an unsupported-version line when it
// applies, x64, Wine, code pages and desktop. The native machine and version are asked once and
// handed to DecideX64, so the Windows and x64 lines rest on the same answers.
std::vector<std::string> SystemFacts() {
    std::vector<std::string> facts;
    std::string standIn = StandInAnswers();
    if (!standIn.empty())
        facts.push_back("stand-in answers: TLV_SYSTEM_ANSWERS=" + standIn +
                        " -- a test's answers in place of the system's, in the Windows and x64 lines below");
    VersionNumbers version = SystemVersion();
    char number[96] = "unknown";
    if (version.known)
        snprintf(number, sizeof number, "%lu.%lu build %lu", version.major, version.minor, version.build);
    // DisplayVersion first, then ReleaseId, giving for example "Windows 10 Pro 22H2 (version 10.0
    // build 19045)".
    std::string product = RegistryText(L"ProductName"), release = RegistryText(L"DisplayVersion");
    if (release.empty()) release = RegistryText(L"ReleaseId");
    std::string windows = product.empty() ? "Windows" : product;
    if (!release.empty()) windows += " " + release;
    windows += std::string(" (version ") + number;
    if (!version.servicePack.empty()) windows += ", " + version.servicePack;
    windows += ")";

    MachineAnswer native = NativeMachine();
    USHORT program = ProgramMachine();
    std::string machines;
    if (native.machine == 0) {
        machines = "bitness and processor unknown (" + native.why + ")";
    } else {
        // A nonzero machine missing from the table gets no bitness, only "processor machine
        // 0x....".
        if (KnownMachine(native.machine)) machines = Is64BitMachine(native.machine) ? "64-bit, " : "32-bit, ";
        machines += "processor " + MachineName(native.machine);
    }
    machines += ", this program " + MachineName(program);
    // An x86 program on x64 is "(WOW64)"; any other mismatch, an x64 or x86 program on ARM64 among
    // them, is "(emulated)".
    if (native.machine != 0 && program != native.machine)
        machines += program == kMachineX86 && native.machine == kMachineX64 ? " (WOW64)" : " (emulated)";
    facts.push_back("Windows: " + windows + ", " + machines);
    // Compared only when the version is known: an unknown version is never called unsupported.
    if (version.known && (version.major < TLV_OLDEST_WINDOWS_MAJOR ||
                          (version.major == TLV_OLDEST_WINDOWS_MAJOR && version.minor < TLV_OLDEST_WINDOWS_MINOR)))
        facts.push_back("unsupported Windows: version " + std::to_string(version.major) + "." +
                        std::to_string(version.minor) + " is older than " + TLV_OLDEST_WINDOWS_NAME + " (" +
                        std::to_string(TLV_OLDEST_WINDOWS_MAJOR) + "." + std::to_string(TLV_OLDEST_WINDOWS_MINOR) +
                        "), the oldest Windows tlv_send supports");

    X64Answer x64 = DecideX64(native, version);
    facts.push_back(std::string("x64 programs: ") +
                    (x64.verdict == kX64Run ? "run here" : x64.verdict == kX64DoNotRun ? "do not run here" : "cannot tell") +
                    " -- " + x64.why);

    std::string wine = WineVersion();
    facts.push_back("Wine: " + (wine.empty() ? std::string("no, this is Windows itself") : wine));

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

// State shared by StartResultsFile, ResultsWriter, ReportNote and FinishResultsFile; the counts
// cover this process's run only.
FILE *resultsFile;
std::string runLabel;
int passed, failed, skipped, blocked;

// Callers check resultsFile first: WriteLine itself assumes an open file.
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

// Notes RefusedStarts at each test's start, so a failure counts as blocked only when a start was
// refused during that very test.
class ResultsWriter : public testing::EmptyTestEventListener {
    unsigned refusedBefore = 0;
    void OnTestStart(const testing::TestInfo &) override {
        refusedBefore = RefusedStarts();
    }
    void OnTestEnd(const testing::TestInfo &test) override {
        const testing::TestResult &result = *test.result();
        std::string name = std::string(test.test_suite_name()) + "." + test.name();
        // Checked before the other cases: a failed test with a refused start counts as blocked,
        // never as failed.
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
                    // The first skipped part's message, cut where Google Test appends its trace;
                    // without a trace, find gives npos and the whole message is kept.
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
                // Each failed part gets its own indented line, flattened and cut to 2000
                // characters.
                WriteLine("    " + where + ": " + OneLine(part.message()).substr(0, 2000));
            }
        } else {
            passed++;
            WriteLine("PASSED   " + runLabel + ": " + name);
        }
    }
};

}  // namespace

// Opened for appending, so several runs, each under its own label, share one file; once appended,
// the listener belongs to Google Test, and it sees only tests that run after this call.
bool StartResultsFile(const std::string &path, const std::string &label, const std::vector<std::string> &heading) {
    resultsFile = fopen(path.c_str(), "a");
    if (resultsFile == NULL) return false;
    runLabel = label;
    for (const std::string &line : heading) WriteLine(line);
    testing::UnitTest::GetInstance()->listeners().Append(new ResultsWriter);
    return true;
}

// Does nothing before StartResultsFile or after FinishResultsFile.
void ReportNote(const std::string &line) {
    if (resultsFile != NULL) WriteLine("NOTE     " + runLabel + ": " + line);
}

void FinishResultsFile() {
    if (resultsFile == NULL) return;
    // Written as "END label: 3 passed, 0 failed, 1 skipped"; TotalResults reads the label up to
    // the first ':' to close the run, and the blocked count appears only when above 0.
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
    // Lowercased first, so "/C" matches as well: a started line such as cmd.exe /c
    // ""C:\x\selftest.bat" " holds /c "". Unset or 8192 units and longer gives false.
    wchar_t line[8192];
    DWORD length = GetEnvironmentVariableW(L"TLV_SELFTEST_STARTED_AS", line, 8192);
    if (length == 0 || length >= 8192) return false;
    std::wstring started(line, length);
    for (wchar_t &c : started) c = (wchar_t)towlower(c);
    return started.find(L"/c \"\"") != std::wstring::npos;
}

}  // namespace

// Tallies every result line of every run in the file, closes each BEGIN with the END of the same
// label, and appends a FAILED line for each run never ended and then the closing count. Returns 3
// when anything was blocked, else 1 when anything failed or nothing passed, else 0; a file that
// cannot be read counts as one failure.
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
    // begun keeps the order runs started, so unended runs are reported in that order; a label
    // begun twice and never ended is reported and counted twice, while one END closes both.
    std::set<std::string> open;      // runs begun and not ended
    std::vector<std::string> begun;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Drops the '\r' of a file saved with CRLF line ends, so the prefixes and labels still
        // match.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (StartsWith(line, "PASSED ")) passedTotal++;
        else if (StartsWith(line, "FAILED ")) failedTotal++;
        else if (StartsWith(line, "SKIPPED ")) skippedTotal++;
        else if (StartsWith(line, "BLOCKED ")) blockedTotal++;
        else if (StartsWith(line, "BEGIN ")) {
            open.insert(line.substr(6));
            begun.push_back(line.substr(6));
        } else if (StartsWith(line, "END ")) {
            // The label runs up to the first ':' here but to the end of the line in BEGIN, so a
            // label must hold no ':' and a BEGIN line nothing after its label.
            open.erase(line.substr(4, line.find(':') - 4));
        }
    }
    fclose(file);
    // Reopened for appending after the reading, so the added lines go to the file's end; if it
    // cannot be reopened they are only printed.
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
    // Waits for Enter only when a double-click started selftest.bat, since that window closes as
    // soon as the batch file ends.
    if (StartedByADoubleClick()) {
        printf("Press Enter to close this window.\n");
        fflush(stdout);
        getchar();
    }
    if (blockedTotal > 0) return 3;
    // 5 passed with 2 blocked gives 3 above; 0 passed, 0 failed and 3 skipped gives 1, as a run
    // that tested nothing.
    return failedTotal > 0 || passedTotal == 0 ? 1 : 0;
}

// Test build of the sender's Windows calls in which the calls named in TLV_FAILING_CALL fail, as some system may make them fail.
//
// TLV_FAILING_CALL holds names separated by commas: a Windows call
// (GetModuleFileNameW, GetModuleHandleA, GetSystemDirectoryA, LoadLibraryA,
// GetProcessWindowStation, GetUserObjectInformationW, CreateThread,
// GetStdHandle),
// or a function that GetProcAddress then does not find, as on an older
// Windows (SetDefaultDllDirectories, SetDllDirectoryA, ShellAboutA).
// "GetModuleFileNameW:2" fails only the second call of the run, and
// "SetDefaultDllDirectories()" is found but refuses. ProcessIdToSessionId,
// also looked up, is not found ("ProcessIdToSessionId") or found and fails
// ("ProcessIdToSessionId()"), and two calls give other answers than the
// system's, as other systems give them: "ProcessIdToSessionId=N" says session
// N (0: the services' session), "GetVersion=M.N" says version M.N (5.1: XP).
// Without the variable every call goes through as it is.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

// The first entry of TLV_FAILING_CALL that names the call: alone (the call
// fails), or, when `answered`, followed by "=" and an answer; NULL when there
// is none. Points just past the name.
static const char *Entry(const char *call, bool answered) {
    const char *failing = getenv("TLV_FAILING_CALL");
    size_t length = strlen(call);
    for (const char *at = failing; at != NULL; at = strchr(at, ',')) {
        if (*at == ',') at++;
        if (strncmp(at, call, length) != 0) continue;
        char next = at[length];
        if (answered ? next == '=' : (next == ',' || next == 0)) return at + length;
    }
    return NULL;
}

static bool Fails(const char *call) {
    return Entry(call, false) != NULL;
}

// The text after "call=" in TLV_FAILING_CALL; NULL when the call is not given an answer.
static const char *Answer(const char *call) {
    const char *at = Entry(call, true);
    return at != NULL ? at + 1 : NULL;
}

static DWORD WINAPI FailingGetModuleFileNameW(HMODULE module, LPWSTR path, DWORD size) {
    static int calls;
    calls++;
    if (!Fails("GetModuleFileNameW") && !(calls == 2 && Fails("GetModuleFileNameW:2")))
        return GetModuleFileNameW(module, path, size);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

static BOOL WINAPI RefusingSetDefaultDllDirectories(DWORD) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// Only a named module fails: the program's own (a null name) always has a handle.
static HMODULE WINAPI FailingGetModuleHandleA(LPCSTR name) {
    return name != NULL && Fails("GetModuleHandleA") ? NULL : GetModuleHandleA(name);
}

// A failing call promises nothing about the buffer: this one leaves the
// real folder in it, so that only the answer 0 can stop its use.
static UINT WINAPI FailingGetSystemDirectoryA(LPSTR path, UINT size) {
    UINT length = GetSystemDirectoryA(path, size);
    return Fails("GetSystemDirectoryA") ? 0 : length;
}

static HMODULE WINAPI FailingLoadLibraryA(LPCSTR name) {
    return Fails("LoadLibraryA") ? NULL : LoadLibraryA(name);
}

static BOOL WINAPI OtherProcessIdToSessionId(DWORD process, DWORD *session);

static FARPROC WINAPI FailingGetProcAddress(HMODULE module, LPCSTR name) {
    if (HIWORD(name) != 0 && Fails(name)) return NULL;
    if (HIWORD(name) != 0 && strcmp(name, "SetDefaultDllDirectories") == 0 && Fails("SetDefaultDllDirectories()"))
        return (FARPROC)(void *)RefusingSetDefaultDllDirectories;
    if (HIWORD(name) != 0 && strcmp(name, "ProcessIdToSessionId") == 0)
        return GetProcAddress(module, name) != NULL ? (FARPROC)(void *)OtherProcessIdToSessionId : NULL;
    return GetProcAddress(module, name);
}

static HWINSTA WINAPI FailingGetProcessWindowStation() {
    return Fails("GetProcessWindowStation") ? NULL : GetProcessWindowStation();
}

// Like GetSystemDirectoryA above: the real answer stays in the buffer, so
// that only the failure can stop its use.
static BOOL WINAPI FailingGetUserObjectInformationW(HANDLE object, int index, void *information, DWORD size,
                                                    DWORD *needed) {
    BOOL answered = GetUserObjectInformationW(object, index, information, size, needed);
    if (!Fails("GetUserObjectInformationW")) return answered;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

static HANDLE WINAPI FailingCreateThread(SECURITY_ATTRIBUTES *security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                         void *context, DWORD flags, DWORD *id) {
    if (!Fails("CreateThread")) return CreateThread(security, stack, start, context, flags, id);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
}

// As documented for a failure, and as a process whose standard error was
// handed to it invalid sees it.
static HANDLE WINAPI FailingGetStdHandle(DWORD which) {
    return Fails("GetStdHandle") ? INVALID_HANDLE_VALUE : GetStdHandle(which);
}

// The major version in the low byte and the minor in the next, as Windows
// packs them; the rest (the build, and the top bit clear: NT) stays the system's.
static DWORD WINAPI OtherGetVersion() {
    DWORD version = GetVersion();
    const char *answer = Answer("GetVersion");
    if (answer == NULL) return version;
    char *minor = NULL;
    unsigned long major = strtoul(answer, &minor, 10);
    unsigned long minorNumber = *minor == '.' ? strtoul(minor + 1, NULL, 10) : 0;
    return (version & 0xFFFF0000u) | (minorNumber & 0xFF) << 8 | (major & 0xFF);
}

static BOOL WINAPI OtherProcessIdToSessionId(DWORD process, DWORD *session) {
    if (Fails("ProcessIdToSessionId()")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const char *answer = Answer("ProcessIdToSessionId");
    if (answer == NULL) return ProcessIdToSessionId(process, session);
    *session = (DWORD)strtoul(answer, NULL, 10);
    return TRUE;
}

#define GetModuleFileNameW FailingGetModuleFileNameW
#define GetModuleHandleA FailingGetModuleHandleA
#define GetSystemDirectoryA FailingGetSystemDirectoryA
#define LoadLibraryA FailingLoadLibraryA
#define GetProcAddress FailingGetProcAddress
#define GetProcessWindowStation FailingGetProcessWindowStation
#define GetUserObjectInformationW FailingGetUserObjectInformationW
#define CreateThread FailingCreateThread
#define GetStdHandle FailingGetStdHandle
#define GetVersion OtherGetVersion
#include "windows_calls.cpp"

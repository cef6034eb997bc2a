// Every Windows call the sender makes, behind the plain functions of windows_calls.h.
#include "windows_calls.h"

#include <float.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

// A program run from Downloads must not take a DLL that a web page dropped
// there under a system DLL's name, and the shell and the boxes load DLLs by
// name, which Windows looks for in the program's folder first. The call that
// keeps such loads to the system folder came with Windows 8 and an update of
// Windows 7, so it is looked up rather than imported, and a Windows without
// it still starts the program; there, at least the current folder leaves
// the search. The three DLLs the program imports are known to the system,
// which always takes them from its own folder.
typedef BOOL(WINAPI *SetDefaultDllDirectoriesCall)(DWORD);
typedef BOOL(WINAPI *SetDllDirectoryCall)(LPCSTR);

// A KERNEL32 call that some Windows the program runs on lack; NULL there.
static FARPROC KernelCall(const char *name) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel != NULL ? GetProcAddress(kernel, name) : NULL;
}

void RestrictDllSearch() {
    SetDefaultDllDirectoriesCall setDefault = (SetDefaultDllDirectoriesCall)(void *)KernelCall("SetDefaultDllDirectories");
    if (setDefault != NULL && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    SetDllDirectoryCall setDirectory = (SetDllDirectoryCall)(void *)KernelCall("SetDllDirectoryA");
    if (setDirectory != NULL) setDirectory("");
}

void SetFloatingPointControl() {
#if defined(__i386__)
    _controlfp(_RC_NEAR | _PC_64 | _MCW_EM, _MCW_RC | _MCW_PC | _MCW_EM);
#else
    // The 64-bit runtime has no precision control: SSE arithmetic is always double.
    _controlfp(_RC_NEAR | _MCW_EM, _MCW_RC | _MCW_EM);
#endif
}

bool ExecutablePath(wchar_t *path) {
    DWORD count = GetModuleFileNameW(GetModuleHandleA(NULL), path, kPathUnits);
    // A path that does not fit comes back cut short, and older systems then
    // leave out the zero: the count equals the buffer size in both cases, and
    // the caller reads nothing of a path it was refused.
    return count > 0 && count < (DWORD)kPathUnits;
}

// Only the station a person sits at (WinSta0 of a session someone is logged
// on to) is marked visible. Services, tasks run whether the user is logged on
// or not, and the commands of remote shells run in stations of their own,
// which no display shows and no one can click in.
//
// Since Windows Vista, session 0 holds the services and no one's desktop:
// programs land in its WinSta0 through a service marked interactive, a
// command started into session 0 by a remote-execution tool, and some CI
// machines' jobs. That WinSta0 is still marked visible, yet no one has looked
// at it since Vista, and a box there waits for ever. On earlier Windows,
// session 0 is the console, where a person sits: there it changes nothing.
//
// Each check that cannot be answered leaves the box to be shown, as it always was.
enum { kFirstVersionWithServicesAlone = 6 };    // Vista's major version

// The session is asked for only from Vista on, where session 0 holds no one's
// desktop: only those Windows need the call that gives it, so it is looked up
// rather than imported, and no Windows' loader can refuse the file over it.
typedef BOOL(WINAPI *SessionOfProcessCall)(DWORD, DWORD *);

static bool InSessionZeroSinceVista() {
    // The low byte is the major version; a program without a manifest is told
    // 6.2 on every Windows since 8, which is all this needs.
    if (LOBYTE(LOWORD(GetVersion())) < kFirstVersionWithServicesAlone) return false;
    SessionOfProcessCall sessionOf = (SessionOfProcessCall)(void *)KernelCall("ProcessIdToSessionId");
    DWORD session;
    return sessionOf != NULL && sessionOf(GetCurrentProcessId(), &session) && session == 0;
}

bool BoxesCanBeSeen() {
    USEROBJECTFLAGS flags;    // read only once the call has filled it
    DWORD needed;    // how long the answer is; this one fits
    HWINSTA station = GetProcessWindowStation();
    if (station != NULL && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
        (flags.dwFlags & WSF_VISIBLE) == 0)
        return false;
    return !InSessionZeroSinceVista();
}

// A write to a pipe waits while the pipe's buffer is full, until its reader
// reads: forever where the reader reads only after the program has ended, or
// never. So a thread of its own writes, and the program waits for it at most
// kErrorWriteWait; the thread then ends with the process. It may still be
// reading its bytes then, so they are never freed: the process's end frees them.
enum { kErrorWriteWait = 1000 };    // milliseconds
static const char kLineEnd[] = "\r\n";

struct PendingWrite {
    HANDLE handle;
    DWORD count;
    char bytes[1];
};

static DWORD WINAPI WriteAll(void *context) {
    PendingWrite *pending = (PendingWrite *)context;
    DWORD written;
    // A blocking write to a pipe, a file or a console takes it all, or fails.
    WriteFile(pending->handle, pending->bytes, pending->count, &written, NULL);
    return 0;
}

// One write for the whole line: senders that share one standard error (a
// batch file's log) never mix their lines.
void WriteErrorLine(const char *text) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == NULL || error == INVALID_HANDLE_VALUE) return;
    size_t length = strlen(text), count = length + sizeof kLineEnd - 1;
    PendingWrite *pending = (PendingWrite *)malloc(offsetof(PendingWrite, bytes) + count);
    if (pending == NULL) return;
    pending->handle = error;
    pending->count = (DWORD)count;
    memcpy(pending->bytes, text, length);
    memcpy(pending->bytes + length, kLineEnd, sizeof kLineEnd - 1);
    HANDLE writer = CreateThread(NULL, 0, WriteAll, pending, 0, NULL);
    if (writer == NULL) return;
    WaitForSingleObject(writer, kErrorWriteWait);
    CloseHandle(writer);
}

// SHELL32 is loaded here, when the about box is asked for, and not when the
// program starts: every delivered command is spared loading it and the DLLs it
// brings along. It is named by its full path in the system folder, so no other
// folder's shell32.dll is ever taken for it.
typedef int(WINAPI *ShellAboutCall)(HWND, LPCSTR, LPCSTR, HICON);

static ShellAboutCall LoadShellAbout() {
    char path[MAX_PATH + 16];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return NULL;
    lstrcatA(path, "\\shell32.dll");
    HMODULE shell = LoadLibraryA(path);
    return shell != NULL ? (ShellAboutCall)(void *)GetProcAddress(shell, "ShellAboutA") : NULL;
}

void ShowAboutBox(const char *application, const char *otherText) {
    HMODULE self = GetModuleHandleA(NULL);
    HICON icon = LoadIconA(self, MAKEINTRESOURCEA(1));
    ShellAboutCall shellAbout = LoadShellAbout();
    if (shellAbout != NULL) {
        shellAbout(NULL, application, otherText, icon);
        return;
    }
    // Without the shell the user still gets what was asked for: the same
    // texts and the program's own icon, in a plain box.
    MSGBOXPARAMSA box = {};
    box.cbSize = sizeof box;
    box.hInstance = self;
    box.lpszText = otherText;
    box.lpszCaption = application;
    box.dwStyle = MB_USERICON;
    box.lpszIcon = MAKEINTRESOURCEA(1);
    MessageBoxIndirectA(&box);
}

void ShowErrorBox(const char *text, const char *title) {
    MessageBoxA(NULL, text, title, MB_ICONERROR);
}

static HWND WindowOf(uint32_t handle) {
    return (HWND)(ULONG_PTR)handle;
}

bool WindowExists(uint32_t handle) {
    return IsWindow(WindowOf(handle)) != 0;
}

void PostMessageZero(uint32_t handle, uint32_t wParam, uint32_t lParam) {
    // On 64-bit Windows the parameters are wider; their upper halves stay 0.
    PostMessageA(WindowOf(handle), WM_NULL, (WPARAM)wParam, (LPARAM)(ULONG_PTR)lParam);
}

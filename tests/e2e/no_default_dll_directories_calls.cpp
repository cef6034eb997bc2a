// Test build of the sender's Windows calls on a Windows without SetDefaultDllDirectories (Windows 7 before its update, Vista).
#include <windows.h>

// Every other lookup goes through as it is.
static FARPROC LookupOnAnOlderWindows(HMODULE module, LPCSTR name) {
    if (HIWORD(name) != 0 && lstrcmpA(name, "SetDefaultDllDirectories") == 0) return NULL;
    return GetProcAddress(module, name);
}

#define GetProcAddress LookupOnAnOlderWindows
#include "windows_calls.cpp"
#undef GetProcAddress

/* A DLL planted beside the sender under the names of system DLLs: each time any process loads it, it says so in planted-loads.txt beside it. */
#include <windows.h>

/* Appends "NAME loaded by PROGRAM" to the log in the DLL's own folder. */
static void RecordLoad(HINSTANCE self) {
    char dll[MAX_PATH], program[MAX_PATH], log[MAX_PATH + 32], line[2 * MAX_PATH + 32];
    DWORD length = GetModuleFileNameA(self, dll, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || GetModuleFileNameA(NULL, program, MAX_PATH) == 0) return;
    lstrcpyA(log, dll);
    char *lastBackslash = NULL;
    for (char *at = log; *at != 0; at++)
        if (*at == '\\') lastBackslash = at;
    lstrcpyA(lastBackslash != NULL ? lastBackslash + 1 : log, "planted-loads.txt");
    wsprintfA(line, "%s loaded by %s\r\n", lastBackslash != NULL ? dll + (lastBackslash - log) + 1 : dll, program);
    HANDLE file = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(file, line, (DWORD)lstrlenA(line), &written, NULL);
    CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) RecordLoad(self);
    return TRUE;
}

// Every Windows call the sender makes, behind the plain functions of windows_calls.h.
#include "windows_calls.h"

#include <float.h>
#include <windows.h>
#include <shellapi.h>

void SetFloatingPointControl() {
#if defined(__i386__)
    _controlfp(_RC_NEAR | _PC_64 | _MCW_EM, _MCW_RC | _MCW_PC | _MCW_EM);
#else
    // The 64-bit runtime has no precision control: SSE arithmetic is always double.
    _controlfp(_RC_NEAR | _MCW_EM, _MCW_RC | _MCW_EM);
#endif
}

bool ExecutablePath(char *path) {
    DWORD count = GetModuleFileNameA(GetModuleHandleA(NULL), path, kPathBytes);
    // A path that does not fit comes back cut short, and older systems then
    // leave out the zero byte: the count equals the buffer size in both cases.
    path[kPathBytes - 1] = 0;
    return count > 0 && count < (DWORD)kPathBytes;
}

void ShowAboutBox(const char *application, const char *otherText) {
    HICON icon = LoadIconA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(1));
    ShellAboutA(NULL, application, otherText, icon);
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

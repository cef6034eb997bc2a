/* windows_types.h: the Windows types a window procedure sees, from windows.h where there is one, else stand-ins of the same width and signedness. */
#ifndef TLV_TESTS_WINDOWS_TYPES_H
#define TLV_TESTS_WINDOWS_TYPES_H

#ifdef _WIN32
#include <windows.h>
#else
/* Pointer-sized, WPARAM unsigned and LPARAM signed, so the casts meet what
 * 64-bit Windows passes. */
#include <stddef.h>
typedef size_t WPARAM;
typedef ptrdiff_t LPARAM;
typedef ptrdiff_t LRESULT;
typedef unsigned int UINT;
typedef void *HWND;
#define CALLBACK
#define WM_NULL 0
#ifdef __cplusplus
extern "C" {
#endif
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int DestroyWindow(HWND window);
#ifdef __cplusplus
}
#endif
#define DefWindowProc DefWindowProcA
#endif

#endif

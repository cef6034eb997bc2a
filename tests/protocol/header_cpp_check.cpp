// header_cpp_check.cpp: the player header compiled as C++ with every warning an error, called from a window procedure with the parameter types a player's has.
#ifdef _WIN32
#include <windows.h>
#else
#include <stddef.h>
// Stand-ins with the width and signedness of the Windows types: pointer-sized,
// WPARAM unsigned and LPARAM signed, so the casts meet what 64-bit Windows passes.
typedef size_t WPARAM;
typedef ptrdiff_t LPARAM;
typedef ptrdiff_t LRESULT;
typedef unsigned int UINT;
typedef void *HWND;
#define CALLBACK
#define WM_NULL 0
#endif

#include "talvane_command.h"

LRESULT CALLBACK TlvCheckWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Leaves tlv_encode uncalled on purpose: an unused header function must draw no warning in C++ either.
LRESULT CALLBACK TlvCheckWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TlvCommand command;
    (void)window;
    if (message != WM_NULL || !tlv_decode(static_cast<unsigned long>(wParam), static_cast<unsigned long>(lParam), &command)) return 0;
    const char *word = tlv_command_name(command.code);
    return word[0] == '?' ? 0 : static_cast<LRESULT>(command.value);
}

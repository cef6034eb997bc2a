// header_cpp_check.cpp: the player header compiled as C++ with every warning an error, called from a window procedure with the parameter types a player's has.
#include "windows_types.h"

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

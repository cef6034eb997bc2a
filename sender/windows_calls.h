// The Windows calls of the sender as plain functions; only windows_calls.cpp includes <windows.h>.
#ifndef TLV_SENDER_WINDOWS_CALLS_H
#define TLV_SENDER_WINDOWS_CALLS_H

#include <stdint.h>

// The size of the buffer that receives the executable's path, in UTF-16
// units, zero included: the system's own limit for a path.
enum { kPathUnits = 260 };

// Takes the program's own folder and the current folder out of the search for
// DLLs loaded by name, before anything loads one.
void RestrictDllSearch();

// Round to nearest with ties to even, a 64-bit significand where the processor
// has that setting, every floating-point exception masked.
void SetFloatingPointControl();

// The executable's full path as the system keeps it, in UTF-16, zero-terminated
// in path[0..kPathUnits). The ANSI form of the path would hold '?' for letters
// the system's code page cannot write, and in a double-byte code page a 0x5C
// second byte that looks like a backslash; the UTF-16 form has neither. False
// when the path cannot be had or does not fit with its zero; path then holds
// nothing to read.
bool ExecutablePath(wchar_t *path);

// False where the process runs in a window station that no one sees (a task
// run while nobody is logged on, a service, a remote shell), or in session 0
// of Windows Vista or later, whose WinSta0 is marked visible and seen by no
// one. A box there waits for a click that never comes. True where an answer
// cannot be had, so that the box is shown as it always was.
bool BoxesCanBeSeen();

// Writes the text and CR LF, in one write, to the process's standard error,
// where it has one; gives up on them after a moment where no one reads it,
// and drops them where there is none or it refuses them.
void WriteErrorLine(const char *text);

// The shell's about box with the program's own icon (group 1), when it has one.
void ShowAboutBox(const char *application, const char *otherText);

// A modal message box with no owner, the error icon and one OK button.
void ShowErrorBox(const char *text, const char *title);

bool WindowExists(uint32_t handle);

// Queues message 0 for the window and returns at once.
void PostMessageZero(uint32_t handle, uint32_t wParam, uint32_t lParam);

#endif

// Test build of the sender's Windows calls that removes tlv.ind between the probe and the open, every time.
#define ExecutablePath RealExecutablePath
#include "windows_calls.cpp"
#undef ExecutablePath

#include <wchar.h>

// The pass asks for the executable's path once to probe the index file and
// once more to open it; the second asking is the moment to take the file away.
bool ExecutablePath(wchar_t *path) {
    static int calls;
    bool found = RealExecutablePath(path);
    if (++calls == 2 && found) {
        wchar_t index[kPathUnits + 16];
        wcscpy(index, path);
        wchar_t *lastBackslash = wcsrchr(index, L'\\');
        wcscpy(lastBackslash != NULL ? lastBackslash : index, L"\\tlv.ind");
        DeleteFileW(index);
    }
    return found;
}

// Test build of the sender's Windows calls that removes tlv.ind between the probe and the open, every time.
#define ExecutablePath RealExecutablePath
#include "windows_calls.cpp"
#undef ExecutablePath

#include <string.h>

// The pass asks for the executable's path once to probe the index file and
// once more to open it; the second asking is the moment to take the file away.
bool ExecutablePath(char *path) {
    static int calls;
    bool found = RealExecutablePath(path);
    if (++calls == 2 && found) {
        char index[kPathBytes + 16];
        strcpy(index, path);
        char *lastBackslash = strrchr(index, '\\');
        strcpy(lastBackslash != NULL ? lastBackslash : index, "\\tlv.ind");
        DeleteFileA(index);
    }
    return found;
}

// Long-lived receiver window for the benchmark: writes its handle to index files, counts the messages the sender posts, ends on SHUTDOWN, a count or a time limit.
// Usage: bench_receiver <most messages> <seconds> <index path>...
// Prints one line per distinct (wParam, lParam) with its count when it ends,
// so the benchmark can check that every timed run really delivered.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <utility>

static const char kClassName[] = "TlvBenchReceiver";

static HWND CreateHiddenWindow() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassA(&windowClass) == 0) return NULL;
    // A top-level window that is never shown, as the player's would be: the
    // sender checks it with IsWindow and posts to it.
    return CreateWindowExA(0, kClassName, "tlv bench receiver", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                           NULL, NULL, GetModuleHandleA(NULL), NULL);
}

// Writes under a temporary name, then renames: the benchmark never sees a
// half-written index file.
static bool WriteIndexFile(const std::string &path, const std::string &bytes) {
    std::string temporary = path + ".tmp";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(file);
    if (!ok || written != bytes.size()) return false;
    return MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: bench_receiver <most messages> <seconds> <index path>...\n");
        return 2;
    }
    long most = atol(argv[1]);
    DWORD limitMs = (DWORD)(atof(argv[2]) * 1000.0);
    HWND window = CreateHiddenWindow();
    if (window == NULL) {
        fprintf(stderr, "bench_receiver: cannot create a window\n");
        return 1;
    }
    char handle[32];
    snprintf(handle, sizeof handle, "%lu\r\n", (unsigned long)(ULONG_PTR)window);
    for (int i = 3; i < argc; i++) {
        if (!WriteIndexFile(argv[i], handle)) {
            fprintf(stderr, "bench_receiver: cannot write %s\n", argv[i]);
            return 1;
        }
    }
    // The timer message wakes GetMessage once the time limit has passed.
    SetTimer(NULL, 0, limitMs, NULL);

    std::map<std::pair<unsigned long, unsigned long>, long> seen;
    long count = 0;
    bool shutdown = false, timedOut = false;
    MSG message;
    while (count < most && !shutdown && !timedOut && GetMessageA(&message, NULL, 0, 0) > 0) {
        if (message.hwnd == NULL && message.message == WM_TIMER) {
            timedOut = true;
        } else if (message.hwnd == window && message.message == WM_NULL) {
            unsigned long wParam = (unsigned long)(message.wParam & 0xFFFFFFFFu);
            unsigned long lParam = (unsigned long)(message.lParam & 0xFFFFFFFFu);
            seen[{wParam, lParam}]++;
            count++;
            if ((wParam & 0xFFFF) == 0xFFFF) shutdown = true;
        } else {
            DispatchMessageA(&message);
        }
    }
    for (int i = 3; i < argc; i++) DeleteFileA(argv[i]);
    for (const auto &entry : seen)
        printf("message 0x%08lX 0x%08lX count %ld\n", entry.first.first, entry.first.second, entry.second);
    printf("ended: %s after %ld messages\n", shutdown ? "shutdown" : timedOut ? "time limit" : "count", count);
    return 0;
}

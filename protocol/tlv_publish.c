/* tlv_publish.c: publishing and withdrawing tlv.ind for the Talvane player; tlv_publish.h says how to use it. */
#include "tlv_publish.h"

/* How long to wait between two tries while a sender holds the file: a
 * sender holds it for well under a millisecond. */
#define TLV_PUBLISH_STEP_MS 5

static const WCHAR kIndexName[] = L"\\tlv.ind";
static const WCHAR kTemporaryName[] = L"\\tlv.ind.tmp";

/* folder and name, in a block of the process's heap; NULL without memory. */
static WCHAR *PathIn(const WCHAR *folder, const WCHAR *name) {
    SIZE_T units = (SIZE_T)lstrlenW(folder) + (SIZE_T)lstrlenW(name) + 1;
    WCHAR *path = (WCHAR *)HeapAlloc(GetProcessHeap(), 0, units * sizeof(WCHAR));
    if (path != NULL) {
        lstrcpyW(path, folder);
        lstrcatW(path, name);
    }
    return path;
}

/* folderRefused: the error came from making a file in the folder or deleting
 * one there, where access denied means the folder cannot be written; after a
 * file was made there, it means a sender held tlv.ind too long. */
static TlvPublishResult ResultOf(DWORD error, int folderRefused) {
    TlvPublishResult result;
    result.error = error;
    if (error == 0) result.status = TLV_PUBLISH_DONE;
    else if (folderRefused && (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT))
        result.status = TLV_PUBLISH_ACCESS_DENIED;
    else result.status = TLV_PUBLISH_FAILED;
    return result;
}

/* What a replace or a delete meets while a sender has the file open. */
static int HeldByASender(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

/* The handle as tlv_send reads it: "%lu" of (unsigned long)(ULONG_PTR)window,
 * then CR LF; window handles fit 32 bits. */
static DWORD WriteHandle(HANDLE file, HWND window) {
    char text[16];
    char *at = text + sizeof text;
    unsigned long number = (unsigned long)(ULONG_PTR)window;
    DWORD length, written = 0;
    *--at = '\n';
    *--at = '\r';
    do {
        *--at = (char)('0' + number % 10);
        number /= 10;
    } while (number != 0);
    length = (DWORD)(text + sizeof text - at);
    if (!WriteFile(file, at, length, &written, NULL)) return GetLastError();
    if (written != length) return ERROR_WRITE_FAULT;
    /* On the disk before the name: after a power cut the name never stands
     * for a file whose bytes did not reach it. */
    if (!FlushFileBuffers(file)) return GetLastError();
    return 0;
}

static DWORD ReplaceIndex(const WCHAR *temporary, const WCHAR *index) {
    DWORD waited = 0, error;
    for (;;) {
        if (MoveFileExW(temporary, index, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
        error = GetLastError();
        if (!HeldByASender(error) || waited >= TLV_PUBLISH_RETRY_MS) return error;
        Sleep(TLV_PUBLISH_STEP_MS);
        waited += TLV_PUBLISH_STEP_MS;
    }
}

TlvPublishResult tlv_publish(HWND window, const WCHAR *folder) {
    WCHAR *index = PathIn(folder, kIndexName);
    WCHAR *temporary = PathIn(folder, kTemporaryName);
    HANDLE file;
    DWORD error = 0;
    int folderRefused = 1;
    if (index == NULL || temporary == NULL) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    } else {
        /* A temporary file a killed player left behind is simply replaced. */
        file = CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE) {
            error = GetLastError();
        } else {
            folderRefused = 0;
            error = WriteHandle(file, window);
            CloseHandle(file);
            if (error == 0) error = ReplaceIndex(temporary, index);
            if (error != 0) DeleteFileW(temporary);
        }
    }
    if (index != NULL) HeapFree(GetProcessHeap(), 0, index);
    if (temporary != NULL) HeapFree(GetProcessHeap(), 0, temporary);
    return ResultOf(error, folderRefused);
}

TlvPublishResult tlv_withdraw(const WCHAR *folder) {
    WCHAR *index = PathIn(folder, kIndexName);
    DWORD waited = 0, error = 0;
    if (index == NULL) return ResultOf(ERROR_NOT_ENOUGH_MEMORY, 0);
    while (!DeleteFileW(index)) {
        error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            error = 0;    /* nothing published: nothing to withdraw */
            break;
        }
        if (!HeldByASender(error) || waited >= TLV_PUBLISH_RETRY_MS) break;
        Sleep(TLV_PUBLISH_STEP_MS);
        waited += TLV_PUBLISH_STEP_MS;
        error = 0;
    }
    HeapFree(GetProcessHeap(), 0, index);
    return ResultOf(error, 1);
}

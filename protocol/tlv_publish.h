/* tlv_publish.h: for the Talvane player, publishing and withdrawing tlv.ind, the file through which tlv_send finds the player's window. */
#ifndef TLV_PUBLISH_H
#define TLV_PUBLISH_H

/*
 * C89 and C++, no compiler extension, <windows.h> the only header. Compile
 * tlv_publish.c into the player.
 *
 *     TlvPublishResult result = tlv_publish(window, L"C:\\Users\\...\\Talvane");
 *     ...
 *     tlv_withdraw(L"C:\\Users\\...\\Talvane");    on every way out
 *
 * tlv_publish writes the window's handle as ASCII decimal digits and CR LF
 * under the temporary name tlv.ind.tmp in the folder of tlv_send.exe, then
 * puts it in the place of tlv.ind in one step: a sender reads the old file or
 * the new one, never part of one, also when the player is killed half way.
 * tlv_withdraw deletes tlv.ind; there being none is success.
 *
 * tlv_send opens tlv.ind for a moment with the C runtime's fopen, which lets
 * others read and write it but not delete or replace it. While a sender holds
 * it, the replace and the delete fail with a sharing or access error; both
 * calls try again every few milliseconds for up to TLV_PUBLISH_RETRY_MS.
 */
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How long tlv_publish and tlv_withdraw try again while a sender holds the file. */
#define TLV_PUBLISH_RETRY_MS 2000

typedef enum TlvPublishStatus {
    TLV_PUBLISH_DONE = 0,
    /* The folder cannot be written: the player runs as a user who may not
     * write there (under Program Files, say). Tell the user to install the
     * player and tlv_send.exe per user (%LOCALAPPDATA%\Programs\Talvane), or
     * to give the users write access to that folder. */
    TLV_PUBLISH_ACCESS_DENIED = 1,
    /* Any other failure, a sender that held tlv.ind longer than
     * TLV_PUBLISH_RETRY_MS among them; error holds Windows' error code. */
    TLV_PUBLISH_FAILED = 2
} TlvPublishStatus;

typedef struct TlvPublishResult {
    TlvPublishStatus status;
    DWORD error; /* GetLastError() of the step that failed; 0 when done */
} TlvPublishResult;

/* folder: the folder of tlv_send.exe, in UTF-16, without a final backslash. */
TlvPublishResult tlv_publish(HWND window, const WCHAR *folder);
TlvPublishResult tlv_withdraw(const WCHAR *folder);

#ifdef __cplusplus
}
#endif

#endif

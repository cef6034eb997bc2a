// The sender's single pass: translate, then the about box, a notice, or one message to the player.
#include "sender_flow.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "command_table.h"
#include "version.h"
#include "windows_calls.h"

#define TLV_TITLE "Talvane"
static const char kTitle[] = TLV_TITLE;
static const char kAboutText[] = TLV_SEND_DESCRIPTION "\r\n" TLV_SEND_ABOUT_NOTICE;
// The about box where no one can see it: its title, then its two lines.
static const char kAboutLines[] = TLV_TITLE "\r\n" TLV_SEND_DESCRIPTION "\r\n" TLV_SEND_ABOUT_NOTICE;
static const char kInvalidPrefix[] = "Invalid command: ";
static const char kNotRunning[] = "Talvane isn't running.";
static const char kWindowPrefix[] = "Window ";
static const char kWindowSuffix[] = " not found.";
static const wchar_t kIndexFileName[] = L"\\tlv.ind";

// The index file path: the executable's directory, then "\tlv.ind". It is
// kept in UTF-16, as the system keeps the executable's path, so that a folder
// whose name the ANSI code page cannot write is still reached.
struct IndexPath {
    wchar_t text[kPathUnits + sizeof kIndexFileName / sizeof kIndexFileName[0]];
};

[[noreturn]] static void OrderlyEnd() {
    exit(0);
}

// Where no one can see a box, one would wait for ever: a scheduled task
// would stay "Running" and skip its later runs, a remote shell would hang.
// There the box's text goes to standard error instead, and the pass ends.
static void Notice(const char *text) {
    if (BoxesCanBeSeen()) ShowErrorBox(text, kTitle);
    else WriteErrorLine(text);
}

static void AboutBox() {
    if (BoxesCanBeSeen()) ShowAboutBox(kTitle, kAboutText);
    else WriteErrorLine(kAboutLines);
}

// The directory of the running executable, without its last backslash; empty
// when the path holds none. In UTF-16 the last backslash is the last
// separator: no other character contains its code. False when the path
// cannot be had: a path cut short would name some other folder, so no
// directory is better than that one.
static bool ExecutableDirectory(wchar_t *directory) {
    if (!ExecutablePath(directory)) return false;
    wchar_t *lastBackslash = wcsrchr(directory, L'\\');
    if (lastBackslash != NULL) *lastBackslash = 0;
    else directory[0] = 0;
    return true;
}

// Builds the path from a fresh query of the executable's path.
static bool BuildIndexPath(IndexPath *path) {
    if (!ExecutableDirectory(path->text)) return false;
    wcscat(path->text, kIndexFileName);
    return true;
}

static bool IndexFilePresent(const IndexPath &path) {
    FILE *file = _wfopen(path.text, L"r");
    if (file == NULL) return false;
    fclose(file);
    return true;
}

// Opens the index file for the read: first in binary mode to find its length,
// then the same stream again as text with a fully buffered 8 KiB buffer. The
// length is found with 64-bit offsets: the 32-bit ones fail beyond 2 GiB,
// which would turn a readable file into no file at all.
static FILE *OpenIndexFile(const IndexPath &path) {
    FILE *file = _wfopen(path.text, L"rb");
    if (file == NULL) return NULL;
    if (fseeko64(file, 0, SEEK_END) != 0 || ftello64(file) < 0) {
        fclose(file);
        return NULL;
    }
    file = _wfreopen(path.text, L"r", file);
    if (file != NULL) setvbuf(file, NULL, _IOFBF, 8192);
    return file;
}

struct Lookup {
    bool running;       // the probe found the index file
    uint32_t handle;    // 0 when nothing could be read
};

static Lookup ReceiverLookup() {
    Lookup lookup = {false, 0};
    IndexPath path;
    if (!BuildIndexPath(&path) || !IndexFilePresent(path)) return lookup;
    lookup.running = true;
    if (!BuildIndexPath(&path)) return lookup;
    FILE *file = OpenIndexFile(path);
    if (file == NULL) return lookup;
    lookup.handle = HandleToken(file);
    fclose(file);
    return lookup;
}

static void InvalidCommandNotice(Text typedWord) {
    size_t prefixLength = sizeof kInvalidPrefix - 1;
    char *text = (char *)malloc(prefixLength + typedWord.length + 1);
    if (text == NULL) {
        Notice(kInvalidPrefix);    // still one box, without the word it cannot hold
        return;
    }
    memcpy(text, kInvalidPrefix, prefixLength);
    memcpy(text + prefixLength, typedWord.bytes, typedWord.length + 1);
    Notice(text);
    free(text);
}

// The handle in unsigned decimal: digits only, no sign, no leading zeros.
static char *UnsignedDecimal(uint32_t number, char *end) {
    *end = 0;
    do {
        *--end = (char)('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return end;
}

static void WindowNotFoundNotice(uint32_t handle) {
    char digits[11];
    char text[sizeof kWindowPrefix + sizeof digits + sizeof kWindowSuffix];
    strcpy(text, kWindowPrefix);
    strcat(text, UnsignedDecimal(handle, digits + sizeof digits - 1));
    strcat(text, kWindowSuffix);
    Notice(text);
}

void SenderFlow(ArgumentList arguments) {
    TranslationResult translation = TranslateCommand(arguments);
    if (translation.kind == kAboutRequested) {
        AboutBox();
        OrderlyEnd();
    }
    if (translation.kind == kInvalidCommand) {
        InvalidCommandNotice(translation.typedWord);
        OrderlyEnd();
    }
    Lookup lookup = ReceiverLookup();
    if (!lookup.running) {
        Notice(kNotRunning);
        OrderlyEnd();
    }
    if (WindowExists(lookup.handle)) {
        MessageWords words = MessageParameters(translation.command);
        PostMessageZero(lookup.handle, words.wParam, words.lParam);
        OrderlyEnd();
    }
    WindowNotFoundNotice(lookup.handle);
    OrderlyEnd();
}

// Running the real tlv_send.exe from a Windows test program: a receiver window, the boxes it shows, the messages it posts.
#ifndef TLV_TESTS_SENDER_RUN_H
#define TLV_TESTS_SENDER_RUN_H

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

// One child window of a box, as a person sees it: a text, an icon, a button.
struct SeenControl {
    std::string className;
    int id;
    bool visible;
    std::string text;
};

// The side of the square an icon's picture is drawn at.
enum { kIconPictureSize = 32 };

// A box the sender showed, read before it was dismissed.
struct SeenBox {
    std::string caption;
    std::string text;           // message box: its text; about box in Wine's layout: the other text
    std::string application;    // about box in Wine's layout: the application text
    std::wstring wideText;      // the text as the box holds it, in UTF-16
    bool isAbout;               // the shell's about box rather than a message box
    HICON icon;                 // the icon the box shows, 0 when none
    HWND owner;                 // the window that owns the box, 0 when none
    std::vector<SeenControl> controls;      // every child window, in the box's order
    // The icon drawn by this process at kIconPictureSize pixels square, when
    // the system lets another process draw it (Windows does; Wine keeps each
    // process's icons to itself, and the picture stays empty there).
    std::vector<uint32_t> iconPicture;
};

// An icon drawn at kIconPictureSize pixels square over a fixed background, one
// 0x00RRGGBB value per pixel, rows top down; empty when it cannot be drawn here.
std::vector<uint32_t> IconPicture(HICON icon);

struct ReceivedMessage {
    UINT message;
    uint64_t wParam;
    uint64_t lParam;
};

struct SenderRun {
    bool started;
    bool timedOut;
    DWORD exitCode;
    DWORD milliseconds;         // from the start until the end was seen
    std::vector<SeenBox> boxes;
    std::vector<ReceivedMessage> messages;
    std::string error;          // what its standard error, a pipe of its own, received
};

// A hidden top-level window owned by the calling thread, standing in for the
// player's, of the window class named here.
HWND CreateReceiverWindow();
extern const char kReceiverClass[];

// The top-level windows of a process, of one window class ("#32770": the
// boxes), on the calling thread's desktop or on the one given.
std::vector<HWND> TopWindowsOf(DWORD processId, const char *className, HDESK desktop = NULL);

// The command line text of one argument by the C runtime's splitting rules.
std::string QuotedArgument(const std::string &argument);

// The command line text of one UTF-16 argument by the same rules.
std::wstring QuotedArgument(const std::wstring &argument);

// Text in the system's ANSI code page to UTF-16 and back, as the A calls convert it.
std::wstring WideFromAnsi(const std::string &text);
std::string AnsiFromWide(const std::wstring &text);
// UTF-16 to UTF-8, for messages that must show any script.
std::string Utf8FromWide(const std::wstring &text);

enum { kHiddenBoxMs = 2000 };

// Called with each box of the sender's before it is answered.
typedef void (*BoxInspector)(HWND box, void *context);

// Starts exe with the given text after its own name, in the folder directory,
// with a pipe of its own as its standard error, answers every box it shows,
// waits for it to end (at most timeoutMs), and collects what reached the
// receiver window meanwhile. A box counts once it is visible; one that stays
// hidden for kHiddenBoxMs, as in a window station no one sees, counts then.
SenderRun RunSender(const std::string &exe, const std::string &arguments, const std::string &directory,
                    HWND receiver, DWORD timeoutMs = 20000, BoxInspector inspect = NULL, void *context = NULL);

// The same, the program named by its path in UTF-16, as the system keeps
// paths: a folder that the ANSI code page cannot write is reached all the same.
// The arguments are UTF-16 too; the program's C runtime turns them into its
// system code page. The functions that take 8-bit texts convert them from the
// ANSI code page, as the A calls would, and call these.
SenderRun RunSender(const std::wstring &exe, const std::wstring &arguments, const std::wstring &directory,
                    HWND receiver, DWORD timeoutMs = 20000, BoxInspector inspect = NULL, void *context = NULL);

// Windows' application control (Smart App Control, App Control for Business,
// AppLocker) refuses to start an unsigned program with one of two errors:
// their names, or NULL for any other error.
const char *ApplicationControlError(DWORD error);

// Starts that failed with one of those errors, since the program began.
unsigned RefusedStarts();
DWORD LastRefusal();

// Counts a refusal that another run of the stand-in met (the test program
// started again, whose results file says so) as one of this program's.
void NoteRefusal(DWORD error);

// Starts program (a full path) with the command line text after its name, in
// folder (empty: the current one), with the startup information given and, if
// asked, this process's inheritable handles; false when it cannot be started.
// Every start of the stand-in goes through here: a start that Windows'
// application control refuses is counted, and the self-test kit's stand-in
// for such a refusal, where none can be had (under Wine), takes effect here:
// with TLV_REFUSED_START_ERROR set to an error number, every start of a file
// named tlv_send.exe fails with it.
bool StartProgramWith(const std::wstring &program, const std::wstring &arguments, const std::wstring &folder,
                      STARTUPINFOW *startup, bool inheritHandles, PROCESS_INFORMATION *process);

// Starts exe with the given text after its own name, in directory (empty: the
// current one), without waiting; false when it cannot be started.
bool StartProgram(const std::string &exe, const std::string &arguments, const std::string &directory,
                  PROCESS_INFORMATION *process);
bool StartProgram(const std::wstring &exe, const std::wstring &arguments, const std::wstring &directory,
                  PROCESS_INFORMATION *process);

// Starts one sender per entry of arguments at once, all in the folder
// directory, and answers their boxes until every one has ended. Each run
// holds its own boxes; the messages, which name no sender, go to *messages.
std::vector<SenderRun> RunSenders(const std::string &exe, const std::vector<std::string> &arguments,
                                  const std::string &directory, HWND receiver,
                                  std::vector<ReceivedMessage> *messages, DWORD timeoutMs = 120000,
                                  BoxInspector inspect = NULL, void *context = NULL);
std::vector<SenderRun> RunSenders(const std::wstring &exe, const std::vector<std::wstring> &arguments,
                                  const std::wstring &directory, HWND receiver,
                                  std::vector<ReceivedMessage> *messages, DWORD timeoutMs = 120000,
                                  BoxInspector inspect = NULL, void *context = NULL);

// Collects what reaches the receiver window until count messages are there or
// the milliseconds pass: a shell or a script host may end before the sender
// it started has posted.
void AwaitMessages(HWND receiver, std::vector<ReceivedMessage> *messages, size_t count, DWORD timeoutMs);

// A path made full from the current folder's UTF-16 name, which may hold
// letters that the ANSI code page cannot write; empty stays empty.
std::wstring FullPath(const std::wstring &path);

// Files in a scratch folder; the UTF-16 form reaches any folder.
bool WriteFileBytes(const std::string &path, const std::string &bytes);
bool WriteFileBytes(const std::wstring &path, const std::string &bytes);
bool ReadFileBytes(const std::string &path, std::string *bytes);
std::string DecimalHandle(HWND window);

// Whether two paths name one file or folder: the same volume and the same
// number on it, however each path reaches it (a drive letter, a link).
bool SameFileOrFolder(const std::wstring &one, const std::wstring &other);

// What a program writes to a pipe, read by a thread of its own to the
// pipe's end (CreateThread(..., ReadPipeToEnd, &reading, ...)): a pipe's
// buffer holds only a few KiB, and a writer waits while it is full.
struct PipeReading {
    HANDLE pipe;
    std::string bytes;
};
DWORD WINAPI ReadPipeToEnd(void *context);


#endif

// Running the real tlv_send.exe: start it, answer its boxes, collect the messages it posts.
#include "sender_run.h"

#include <stdio.h>

#include <map>
#include <set>

namespace {

// Does no work of its own: CollectMessages takes the receiver's WM_NULL messages out of the queue
// before any dispatch, so they never reach this procedure, and everything else gets the default
// handling.
LRESULT CALLBACK ReceiverProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcA(window, message, w, l);
}

// The class names compared in this file ("Static", "Button", "#32770") fit well within the
// 64-character buffer; a longer name would come back cut short.
std::string ClassOf(HWND window) {
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Asks for the length first and allocates one more character for the terminator, then trims to the
// count actually copied, since the text may be shorter than the reported length. A NULL window
// gives an empty text, so a GetDlgItem result can be passed in unchecked.
std::string TextOf(HWND window) {
    if (window == NULL) return std::string();
    int length = GetWindowTextLengthA(window);
    std::string text(length + 1, '\0');
    int got = GetWindowTextA(window, &text[0], length + 1);
    text.resize(got > 0 ? got : 0);
    return text;
}

// The same as TextOf in UTF-16, which keeps letters that the ANSI code page cannot write.
std::wstring WideTextOf(HWND window) {
    if (window == NULL) return std::wstring();
    int length = GetWindowTextLengthW(window);
    std::wstring text(length + 1, L'\0');
    int got = GetWindowTextW(window, &text[0], length + 1);
    text.resize(got > 0 ? got : 0);
    return text;
}

// EnumChildWindows callback whose context is the vector to fill; it returns TRUE every time, so
// every descendant window, not only direct children, is recorded.
BOOL CALLBACK CollectControl(HWND window, LPARAM context) {
    std::vector<SeenControl> *controls = (std::vector<SeenControl> *)context;
    SeenControl control;
    control.className = ClassOf(window);
    control.id = GetDlgCtrlID(window);
    control.visible = IsWindowVisible(window) != 0;
    control.text = TextOf(window);
    controls->push_back(control);
    return TRUE;
}

// The static's kind is a value held in the low style bits, not a flag, so the masked bits must
// equal SS_ICON exactly; a hidden icon control does not count.
bool IsIconStatic(HWND control) {
    return ClassOf(control) == "Static" && (GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
           IsWindowVisible(control);
}

// Keeps the first match only; returning FALSE once one is found stops the enumeration.
BOOL CALLBACK FindIconStatic(HWND window, LPARAM context) {
    HWND *found = (HWND *)context;
    if (*found == NULL && IsIconStatic(window)) *found = window;
    return *found == NULL;
}

// Reads a dialog box of the sender's: a message box or the shell about box.
// The icon is looked for by its kind of control, not by its id, which
// differs between Wine's boxes and Windows' own.
SeenBox ReadBox(HWND box) {
    SeenBox seen;
    seen.caption = TextOf(box);
    // The owner is recorded so that a caller can tell which of its windows, if any, the box was
    // shown for.
    seen.owner = GetWindow(box, GW_OWNER);
    EnumChildWindows(box, CollectControl, (LPARAM)&seen.controls);
    // Either lookup may return NULL; only both present together are taken as Wine's about-box
    // layout.
    HWND application = GetDlgItem(box, 100), other = GetDlgItem(box, 101);
    // A message box holds one text; the shell's about box holds several, laid
    // out as the system pleases (Wine: the application text in control 100,
    // the other text in 101).
    size_t texts = 0;
    // Counts the visible, non-empty static texts. For example, a message box with one text gives
    // 1, and one with a caption text and a second line gives 2.
    for (const SeenControl &control : seen.controls)
        if (control.className == "Static" && control.visible && !control.text.empty()) texts++;
    // For example, a box without controls 100 and 101 whose visible statics hold two texts counts
    // as an about box. An about box without the Wine layout leaves text and application empty, and
    // the caller reads its texts from controls instead.
    seen.isAbout = (application != NULL && other != NULL) || texts > 1;
    if (application != NULL && other != NULL) {
        seen.application = TextOf(application);
        seen.text = TextOf(other);
        seen.wideText = WideTextOf(other);
    } else if (!seen.isAbout) {
        // A message box's text is read from the control with this id, once as ANSI and once in
        // UTF-16.
        seen.text = TextOf(GetDlgItem(box, 0xFFFF));
        seen.wideText = WideTextOf(GetDlgItem(box, 0xFFFF));
    }
    HWND iconControl = NULL;
    // The icon control is found by its style and visibility rather than by its id, as the comment
    // above the function says.
    EnumChildWindows(box, FindIconStatic, (LPARAM)&iconControl);
    // STM_GETICON returns the handle that the sender's control holds; IconPicture may not be able
    // to draw it from this process, and then the picture stays empty.
    seen.icon = iconControl != NULL ? (HICON)SendMessageA(iconControl, STM_GETICON, 0, 0) : NULL;
    if (seen.icon != NULL) seen.iconPicture = IconPicture(seen.icon);
    return seen;
}

// EnumChildWindows callback that keeps only visible buttons, so a hidden button never receives the
// click.
BOOL CALLBACK CollectVisibleButton(HWND window, LPARAM context) {
    std::vector<HWND> *buttons = (std::vector<HWND> *)context;
    if (ClassOf(window) == "Button" && IsWindowVisible(window)) buttons->push_back(window);
    return TRUE;
}

// Answers a box as a person would: a click on its OK button, or on its only
// button, whatever id the system gave that one.
void AnswerBox(HWND box) {
    // Prefers the button whose id is IDOK. Failing that, it takes the single visible button. With
    // several buttons and none of them IDOK, it posts IDOK with no control handle.
    std::vector<HWND> buttons;
    EnumChildWindows(box, CollectVisibleButton, (LPARAM)&buttons);
    HWND press = NULL;
    for (HWND button : buttons)
        if (GetDlgCtrlID(button) == IDOK) press = button;
    if (press == NULL && buttons.size() == 1) press = buttons[0];
    int id = press != NULL ? GetDlgCtrlID(press) : IDOK;
    // The click is posted, not sent, so this thread never blocks inside the sender's dialog loop.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)press);
}

// Filter and result list for CollectWindow: the owning process id and the window class wanted.
struct WindowSearch {
    DWORD processId;
    const char *className;
    std::vector<HWND> found;
};

// Compares the window's owning process as well as its class, so boxes of other processes on the
// desktop are skipped.
BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
    WindowSearch *search = (WindowSearch *)context;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == search->processId && ClassOf(window) == search->className) search->found.push_back(window);
    return TRUE;
}

// Drains the calling thread's whole queue without waiting. Each WM_NULL posted to the receiver is
// recorded with its parameters widened to 64 bits and is not dispatched. Every other message is
// dispatched, so the thread's own windows keep working.
void CollectMessages(HWND receiver, std::vector<ReceivedMessage> *messages) {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.hwnd == receiver && msg.message == WM_NULL) {
            ReceivedMessage received = {msg.message, (uint64_t)msg.wParam, (uint64_t)msg.lParam};
            messages->push_back(received);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

}  // namespace

// Registered by CreateReceiverWindow.
const char kReceiverClass[] = "TalvaneTestReceiver";

// EnumWindows lists the top-level windows of the calling thread's desktop; EnumDesktopWindows
// reaches another desktop given by handle.
std::vector<HWND> TopWindowsOf(DWORD processId, const char *className, HDESK desktop) {
    WindowSearch search = {processId, className, {}};
    if (desktop != NULL) EnumDesktopWindows(desktop, CollectWindow, (LPARAM)&search);
    else EnumWindows(CollectWindow, (LPARAM)&search);
    return search.found;
}

// The result of RegisterClassA is ignored, so a later call, whose registration fails because the
// class already exists, still creates a window of that class. No WS_VISIBLE is given and the
// window is never shown, so it stays hidden.
HWND CreateReceiverWindow() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ReceiverProcedure;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = kReceiverClass;
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, kReceiverClass, "Talvane test receiver", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                           NULL, NULL, GetModuleHandleA(NULL), NULL);
}

namespace {

// A non-empty argument without space, tab or quote is returned as is. An empty one becomes two
// quotes, so it still counts as an argument.
template <typename Text>
Text Quoted(const Text &argument, const Text &specials) {
    typedef typename Text::value_type Char;
    if (!argument.empty() && argument.find_first_of(specials) == Text::npos) return argument;
    Text quoted(1, (Char)'"');
    // Backslashes are only counted here and written out once the next character shows what they
    // precede.
    size_t backslashes = 0;
    for (Char c : argument) {
        if (c == (Char)'\\') {
            backslashes++;
            continue;
        }
        // Backslashes count as escapes only right before a quote.
        quoted.append(c == (Char)'"' ? backslashes * 2 + 1 : backslashes, (Char)'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, (Char)'\\');
    return quoted + (Char)'"';
}

}  // namespace

// An ANSI example: a\"b holds one backslash before a quote, which is written as three backslashes
// and the quote, giving "a\\\"b".
std::string QuotedArgument(const std::string &argument) {
    return Quoted(argument, std::string(" \t\""));
}

std::wstring QuotedArgument(const std::wstring &argument) {
    return Quoted(argument, std::wstring(L" \t\""));
}

// The first call measures the converted length and the second fills the buffer. The empty case
// returns early because a zero-length input makes the call fail.
std::wstring WideFromAnsi(const std::string &text) {
    if (text.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), NULL, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), &wide[0], length);
    return wide;
}

// Uses the same measure-then-convert pattern; with CP_ACP, letters that the code page lacks come
// out as its default character.
static std::string Narrow(const std::wstring &text, UINT codePage) {
    if (text.empty()) return std::string();
    int length = WideCharToMultiByte(codePage, 0, text.data(), (int)text.size(), NULL, 0, NULL, NULL);
    std::string narrow(length, '\0');
    WideCharToMultiByte(codePage, 0, text.data(), (int)text.size(), &narrow[0], length, NULL, NULL);
    return narrow;
}

std::string AnsiFromWide(const std::wstring &text) {
    return Narrow(text, CP_ACP);
}

std::string Utf8FromWide(const std::wstring &text) {
    return Narrow(text, CP_UTF8);
}

// Runs on its own thread and appends everything until ReadFile fails or returns nothing, which
// happens once every write end of the pipe has been closed.
DWORD WINAPI ReadPipeToEnd(void *context) {
    PipeReading *reading = (PipeReading *)context;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(reading->pipe, buffer, sizeof buffer, &got, NULL) && got > 0) reading->bytes.append(buffer, got);
    return 0;
}

// Each path is opened with no access rights at all, so the open succeeds even where reading would
// be denied. Any open or query failure gives false, so a path that does not exist matches nothing,
// not even itself.
bool SameFileOrFolder(const std::wstring &one, const std::wstring &other) {
    BY_HANDLE_FILE_INFORMATION seen[2] = {};
    const std::wstring *paths[2] = {&one, &other};
    for (int i = 0; i < 2; i++) {
        // Backup semantics open a folder too; no access is asked for.
        HANDLE file = CreateFileW(paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
        if (file == INVALID_HANDLE_VALUE) return false;
        BOOL read = GetFileInformationByHandle(file, &seen[i]);
        CloseHandle(file);
        if (!read) return false;
    }
    return seen[0].dwVolumeSerialNumber == seen[1].dwVolumeSerialNumber &&
           seen[0].nFileIndexHigh == seen[1].nFileIndexHigh && seen[0].nFileIndexLow == seen[1].nFileIndexLow;
}

// Called with a zero size, GetFullPathNameW returns the size including the terminator; the second
// call returns the length without it, and the resize drops the terminator. If the first call
// fails, the path is returned unchanged.
std::wstring FullPath(const std::wstring &path) {
    if (path.empty()) return path;
    DWORD length = GetFullPathNameW(path.c_str(), 0, NULL, NULL);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(path.c_str(), length, &full[0], NULL);
    full.resize(length);
    return full;
}

namespace {
// Process-wide totals, changed only by NoteRefusal and read by RefusedStarts and LastRefusal.
unsigned refusedStarts;
DWORD lastRefusal;
}  // namespace

// NoteRefusal relies on the NULL returned for every other error to ignore ordinary start failures.
const char *ApplicationControlError(DWORD error) {
    switch (error) {
    case 4551: return "ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION (Smart App Control or an App Control policy)";
    case 1260: return "ERROR_ACCESS_DISABLED_BY_POLICY (AppLocker or a software restriction policy)";
    default: return NULL;
    }
}

unsigned RefusedStarts() {
    return refusedStarts;
}

DWORD LastRefusal() {
    return lastRefusal;
}

// Only the two application-control errors are counted; other start failures leave both totals as
// they were.
void NoteRefusal(DWORD error) {
    if (ApplicationControlError(error) == NULL) return;
    refusedStarts++;
    lastRefusal = error;
}

namespace {

// An unset variable gives 0, and a value too long for the 16-character buffer gives its needed
// size, so both are ignored. With no slash in the path, find_last_of returns npos, and npos + 1
// wraps to 0, so the whole path is compared, case-insensitively. A value that is not a number sets
// the last error to 0.
bool StartRefusedOnRequest(const std::wstring &program) {
    wchar_t value[16];
    DWORD length = GetEnvironmentVariableW(L"TLV_REFUSED_START_ERROR", value, 16);
    if (length == 0 || length >= 16) return false;
    std::wstring name = program.substr(program.find_last_of(L"\\/") + 1);
    if (lstrcmpiW(name.c_str(), L"tlv_send.exe") != 0) return false;
    SetLastError((DWORD)wcstoul(value, NULL, 10));
    return true;
}

}  // namespace

bool StartProgramWith(const std::wstring &program, const std::wstring &arguments, const std::wstring &folder,
                      STARTUPINFOW *startup, bool inheritHandles, PROCESS_INFORMATION *process) {
    // Only the program name is quoted here; arguments must already be command-line text, for
    // example built with QuotedArgument.
    std::wstring commandLine = QuotedArgument(program) + (arguments.empty() ? L"" : L" " + arguments);
    // CreateProcessW may write into its command-line buffer, so it gets a writable, terminated
    // copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    // When a refusal is requested, CreateProcessW is never called, and GetLastError below reads
    // the error that StartRefusedOnRequest set.
    bool started = !StartRefusedOnRequest(program) &&
                   CreateProcessW(program.c_str(), line.data(), NULL, NULL, inheritHandles, 0, NULL,
                                  folder.empty() ? NULL : folder.c_str(), startup, process) != 0;
    if (!started) NoteRefusal(GetLastError());
    return started;
}

// The program is started by its UTF-16 path, as a player, a shell or a
// hotkey tool would start it.
bool StartProgram(const std::wstring &exe, const std::wstring &arguments, const std::wstring &directory,
                  PROCESS_INFORMATION *process) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // Both paths are made full. An empty directory stays empty, which StartProgramWith turns into
    // the current folder.
    return StartProgramWith(FullPath(exe), arguments, FullPath(directory), &startup, false, process);
}

bool StartProgram(const std::string &exe, const std::string &arguments, const std::string &directory,
                  PROCESS_INFORMATION *process) {
    // The ANSI overload converts each text from the ANSI code page and uses the UTF-16 one.
    return StartProgram(WideFromAnsi(exe), WideFromAnsi(arguments), WideFromAnsi(directory), process);
}

namespace {

// Starts the program with a new pipe as its standard error; only its writing
// end is inherited, and only by this start: starts that follow do not hold
// it open.
bool StartWithErrorPipe(const std::wstring &exe, const std::wstring &arguments, const std::wstring &directory,
                        PROCESS_INFORMATION *process, HANDLE *errorRead) {
    HANDLE write = NULL;
    *errorRead = NULL;
    // The pipe is made with no security attributes, so neither end is inheritable. If CreatePipe
    // fails, the program is started without a pipe and *errorRead stays NULL.
    if (!CreatePipe(errorRead, &write, NULL, 0)) return StartProgram(exe, arguments, directory, process);
    // Only the write end is made inheritable, right before the start; the read end stays private
    // to this process.
    SetHandleInformation(write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = write;
    bool started = StartProgramWith(FullPath(exe), arguments, FullPath(directory), &startup, true, process);
    // Closing this process's copy of the write end leaves the child, and what it starts, as the
    // only writers, so the reader sees the pipe end when they end.
    CloseHandle(write);
    if (!started) {
        CloseHandle(*errorRead);
        *errorRead = NULL;
    }
    return started;
}

}  // namespace

std::vector<SenderRun> RunSenders(const std::wstring &exe, const std::vector<std::wstring> &arguments,
                                  const std::wstring &directory, HWND receiver,
                                  std::vector<ReceivedMessage> *messages, DWORD timeoutMs,
                                  BoxInspector inspect, void *context) {
    // All four vectors are indexed by run. A PipeReading is made even when there is no pipe; it is
    // freed at the end.
    std::vector<SenderRun> runs(arguments.size());
    std::vector<PROCESS_INFORMATION> processes(arguments.size());
    std::vector<PipeReading *> errors(arguments.size());
    std::vector<HANDLE> readers(arguments.size());
    // One start time is shared by every run, both for the timeout and for each run's milliseconds.
    DWORD start = GetTickCount();
    for (size_t i = 0; i < arguments.size(); i++) {
        HANDLE errorRead = NULL;
        runs[i].started = StartWithErrorPipe(exe, arguments[i], directory, &processes[i], &errorRead);
        errors[i] = new PipeReading{errorRead, ""};
        readers[i] = errorRead != NULL ? CreateThread(NULL, 0, ReadPipeToEnd, errors[i], 0, NULL) : NULL;
    }

    // Posting a click does not remove a box at once, so answered keeps each box from being read
    // and answered twice. hiddenSince records when each hidden box was first seen.
    std::set<HWND> answered;
    std::map<HWND, DWORD> hiddenSince;
    for (;;) {
        bool running = false;
        for (size_t i = 0; i < runs.size(); i++) {
            if (!runs[i].started) continue;
            // Zero in milliseconds means the end has not been seen yet, so one is added. For
            // example, a sender that ends in the same tick as the start records 1.
            if (WaitForSingleObject(processes[i].hProcess, 0) == WAIT_TIMEOUT) running = true;
            else if (runs[i].milliseconds == 0) runs[i].milliseconds = GetTickCount() - start + 1;
        }
        // Messages are drained before the loop ends, so anything posted by a sender that has just
        // ended is still taken.
        CollectMessages(receiver, messages);
        if (!running) break;
        for (size_t i = 0; i < runs.size(); i++) {
            if (!runs[i].started) continue;
            for (HWND box : TopWindowsOf(processes[i].dwProcessId, "#32770")) {
                if (answered.count(box)) continue;
                // A box is found a moment before it is shown; in a window
                // station no one sees, it is never shown at all.
                if (!IsWindowVisible(box)) {
                    DWORD now = GetTickCount();
                    if (!hiddenSince.count(box)) hiddenSince[box] = now;
                    // The tick difference is unsigned, so it stays right across a wrap of
                    // GetTickCount. With the 2000 ms set for kHiddenBoxMs, a box first seen hidden
                    // at 1000 is taken at 3000 or later.
                    if (now - hiddenSince[box] < kHiddenBoxMs) continue;
                }
                answered.insert(box);
                runs[i].boxes.push_back(ReadBox(box));
                // The inspector runs before the click is posted, while the box still exists to be
                // examined.
                if (inspect != NULL) inspect(box, context);
                AnswerBox(box);
            }
        }
        // The timeout counts from the common start for all runs. Only runs still going are killed,
        // with exit status 255, and each is waited for so that its exit code can be read.
        if (GetTickCount() - start > timeoutMs) {
            for (size_t i = 0; i < runs.size(); i++) {
                if (!runs[i].started || WaitForSingleObject(processes[i].hProcess, 0) != WAIT_TIMEOUT) continue;
                runs[i].timedOut = true;
                TerminateProcess(processes[i].hProcess, 255);
                WaitForSingleObject(processes[i].hProcess, INFINITE);
            }
            break;
        }
        Sleep(5);
    }
    // A final drain picks up anything that arrived after the last poll.
    CollectMessages(receiver, messages);
    for (size_t i = 0; i < runs.size(); i++) {
        if (runs[i].started) {
            // A run whose end was never seen in the loop, such as one that timed out, gets its
            // time measured here, without the added one.
            if (runs[i].milliseconds == 0) runs[i].milliseconds = GetTickCount() - start;
            GetExitCodeProcess(processes[i].hProcess, &runs[i].exitCode);
            CloseHandle(processes[i].hThread);
            CloseHandle(processes[i].hProcess);
        }
        // The pipe ends when the sender and whatever it started have ended. A
        // process it left running may hold it longer: its reading is then
        // left to run on, and its record is never freed.
        if (readers[i] == NULL) {
            delete errors[i];
            continue;
        }
        // Waits at most 5 s for the reader thread; the thread handle is closed either way, but
        // closing it does not stop the thread.
        if (WaitForSingleObject(readers[i], 5000) != WAIT_OBJECT_0) {
            runs[i].error = "(standard error still open 5 s after the end)";
            CloseHandle(readers[i]);
            continue;
        }
        CloseHandle(readers[i]);
        // The bytes are copied only after the reader thread has finished, so no thread is still
        // appending to them.
        runs[i].error = errors[i]->bytes;
        CloseHandle(errors[i]->pipe);
        delete errors[i];
    }
    return runs;
}

std::vector<SenderRun> RunSenders(const std::string &exe, const std::vector<std::string> &arguments,
                                  const std::string &directory, HWND receiver,
                                  std::vector<ReceivedMessage> *messages, DWORD timeoutMs,
                                  BoxInspector inspect, void *context) {
    // Each argument line is converted from the ANSI code page on its own.
    std::vector<std::wstring> wideArguments;
    for (const std::string &line : arguments) wideArguments.push_back(WideFromAnsi(line));
    return RunSenders(WideFromAnsi(exe), wideArguments, WideFromAnsi(directory), receiver, messages, timeoutMs,
                      inspect, context);
}

SenderRun RunSender(const std::wstring &exe, const std::wstring &arguments, const std::wstring &directory,
                    HWND receiver, DWORD timeoutMs, BoxInspector inspect, void *context) {
    std::vector<ReceivedMessage> messages;
    // With a single sender, every message collected belongs to it, so the shared list becomes the
    // run's own.
    SenderRun run = RunSenders(exe, std::vector<std::wstring>(1, arguments), directory, receiver, &messages,
                               timeoutMs, inspect, context)[0];
    run.messages = messages;
    return run;
}

SenderRun RunSender(const std::string &exe, const std::string &arguments, const std::string &directory,
                    HWND receiver, DWORD timeoutMs, BoxInspector inspect, void *context) {
    return RunSender(WideFromAnsi(exe), WideFromAnsi(arguments), WideFromAnsi(directory), receiver, timeoutMs,
                     inspect, context);
}

// Messages already in *messages count toward count, since the vector is not cleared. It polls
// every 10 ms, and a count already reached returns after one drain.
void AwaitMessages(HWND receiver, std::vector<ReceivedMessage> *messages, size_t count, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        CollectMessages(receiver, messages);
        if (messages->size() >= count || GetTickCount() - start >= timeoutMs) return;
        Sleep(10);
    }
}

bool WriteFileBytes(const std::wstring &path, const std::string &bytes) {
    // CREATE_ALWAYS creates the file or empties an existing one, and a share mode of 0 keeps
    // others out while it is written. A short write or a failed close gives false.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL) && written == bytes.size();
    return CloseHandle(file) && ok;
}

bool WriteFileBytes(const std::string &path, const std::string &bytes) {
    // The 8-bit path goes through fopen, which reads it in the ANSI code page.
    FILE *file = fopen(path.c_str(), "wb");
    if (file == NULL) return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

bool ReadFileBytes(const std::string &path, std::string *bytes) {
    FILE *file = fopen(path.c_str(), "rb");
    if (file == NULL) return false;
    // The output is cleared only after the open succeeds, so a file that cannot be opened leaves
    // *bytes as it was.
    bytes->clear();
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
    fclose(file);
    return true;
}

std::vector<uint32_t> IconPicture(HICON icon) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kIconPictureSize;
    info.bmiHeader.biHeight = -kIconPictureSize;     // top down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    uint32_t *bits = NULL;
    HDC dc = CreateCompatibleDC(NULL);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, (void **)&bits, NULL, 0);
    std::vector<uint32_t> picture;
    if (dc != NULL && bitmap != NULL) {
        // The bitmap must be selected into the DC before DrawIconEx can draw onto it.
        HGDIOBJ previous = SelectObject(dc, bitmap);
        // The same mid grey under the transparent pixels of every picture compared.
        for (int i = 0; i < kIconPictureSize * kIconPictureSize; i++) bits[i] = 0x00808080;
        if (DrawIconEx(dc, 0, 0, icon, kIconPictureSize, kIconPictureSize, 0, NULL, DI_NORMAL)) {
            // GDI may batch drawing, so it is flushed before the section's bits are read.
            GdiFlush();
            picture.assign(bits, bits + kIconPictureSize * kIconPictureSize);
            // The top byte is cleared so that pictures compare by colour only, in the 0x00RRGGBB
            // form the header describes.
            for (uint32_t &pixel : picture) pixel &= 0xFFFFFF;
        }
        SelectObject(dc, previous);
    }
    // Handles are released on every path. When any step fails, the picture is empty.
    if (bitmap != NULL) DeleteObject(bitmap);
    if (dc != NULL) DeleteDC(dc);
    return picture;
}

std::string DecimalHandle(HWND window) {
    char text[16];
    // The handle is printed as an unsigned decimal number; for example, 0x000A0B2C prints as
    // 658220.
    snprintf(text, sizeof text, "%lu", (unsigned long)(ULONG_PTR)window);
    return text;
}


// Demo receiver: a window that stands in for the player, publishes tlv.ind beside the sender (protocol/tlv_publish.c), runs it once and shows what arrived.
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>

#include <string>

#include "sender_run.h"
#include "talvane_command.h"
#include "tlv_publish.h"

// The folder whose tlv.ind this receiver published, withdrawn on every way
// out it can catch: its own end, and Ctrl+C, Ctrl+Break or the console
// window closed.
static std::wstring publishedFolder;

static BOOL WINAPI WithdrawOnInterrupt(DWORD) {
    if (!publishedFolder.empty()) tlv_withdraw(publishedFolder.c_str());
    return FALSE;    // and end as the system ends a console program
}

static void PrintMessage(const ReceivedMessage &message) {
    TlvCommand command;
    int known = tlv_decode((unsigned long)message.wParam, (unsigned long)message.lParam, &command);
    printf("Received message %u: wParam 0x%08lX, lParam 0x%08lX\n", message.message,
           (unsigned long)(message.wParam & 0xFFFFFFFFu), (unsigned long)(message.lParam & 0xFFFFFFFFu));
    printf("  %s (code %u), value %d", known ? tlv_command_name(command.code) : "unknown command",
           command.code, command.value);
    if (command.code == TLV_CMD_PLAY)
        printf(", bytes %u %u %u %u", command.bytes[0], command.bytes[1], command.bytes[2], command.bytes[3]);
    if (command.code == TLV_CMD_FADEOUT) printf(", flag %u", command.flag);
    printf("\n");
}

int main() {
    // The arguments in UTF-16, as the system keeps them: the sender may lie in
    // a folder whose name the ANSI code page cannot write.
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == NULL || argc < 2) {
        fprintf(stderr, "usage: tlv_receiver <path of tlv_send.exe> [command word and arguments...]\n");
        return 2;
    }
    std::wstring sender = FullPath(argv[1]);
    std::wstring folder = sender.substr(0, sender.find_last_of(L'\\'));

    HWND window = CreateReceiverWindow();
    if (window == NULL) {
        fprintf(stderr, "tlv_receiver: cannot create a window\n");
        return 1;
    }
    SetConsoleCtrlHandler(WithdrawOnInterrupt, TRUE);
    TlvPublishResult published = tlv_publish(window, folder.c_str());
    if (published.status != TLV_PUBLISH_DONE) {
        if (published.status == TLV_PUBLISH_ACCESS_DENIED)
            fprintf(stderr, "tlv_receiver: this user may not write tlv.ind into %s: install tlv_send.exe per user "
                            "(%%LOCALAPPDATA%%\\Programs\\Talvane), or give the users write access to that folder\n",
                    AnsiFromWide(folder).c_str());
        else
            fprintf(stderr, "tlv_receiver: cannot publish tlv.ind in %s: Windows error %lu\n", AnsiFromWide(folder).c_str(),
                    (unsigned long)published.error);
        return 1;
    }
    publishedFolder = folder;
    std::wstring arguments;
    for (int i = 2; i < argc; i++) arguments += (i > 2 ? L" " : L"") + QuotedArgument(std::wstring(argv[i]));
    // The sender as it was named: its full path may hold letters that the console cannot show.
    printf("Receiver window %s, published in tlv.ind beside %s\n", DecimalHandle(window).c_str(),
           AnsiFromWide(argv[1]).c_str());
    printf("Running: tlv_send %s\n", AnsiFromWide(arguments).c_str());
    fflush(stdout);

    SenderRun run = RunSender(sender, arguments, std::wstring(), window);
    tlv_withdraw(folder.c_str());
    publishedFolder.clear();
    if (!run.started) {
        fprintf(stderr, "tlv_receiver: cannot start %s\n", AnsiFromWide(sender).c_str());
        return 1;
    }
    for (const SeenBox &box : run.boxes) {
        if (box.isAbout && !box.application.empty()) {
            printf("About box \"%s\": %s / %s\n", box.caption.c_str(), box.application.c_str(), box.text.c_str());
        } else if (box.isAbout) {
            printf("About box \"%s\":", box.caption.c_str());
            for (const SeenControl &control : box.controls)
                if (control.visible && control.className == "Static" && !control.text.empty())
                    printf(" %s /", control.text.c_str());
            printf("\n");
        } else {
            printf("Message box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
        }
    }
    // Where no one sees the desktop, the sender writes a box's text there instead.
    if (!run.error.empty()) printf("On standard error: %s", run.error.c_str());
    for (const ReceivedMessage &message : run.messages) PrintMessage(message);
    if (run.messages.empty()) printf("No message arrived.\n");
    printf("tlv_send ended with exit status %lu%s\n", run.exitCode, run.timedOut ? " (stopped: it did not end)" : "");
    return 0;
}

// Demo receiver: a window that stands in for the player, writes tlv.ind beside the sender, runs it once and shows what arrived.
#include <windows.h>

#include <stdio.h>

#include <string>

#include "sender_run.h"
#include "talvane_command.h"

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

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: tlv_receiver <path of tlv_send.exe> [command word and arguments...]\n");
        return 2;
    }
    std::string sender = argv[1];
    std::string folder = sender.substr(0, sender.find_last_of("\\/"));
    std::string indexPath = folder + "\\tlv.ind";

    HWND window = CreateReceiverWindow();
    if (window == NULL) {
        fprintf(stderr, "tlv_receiver: cannot create a window\n");
        return 1;
    }
    if (!WriteFileBytes(indexPath, DecimalHandle(window) + "\r\n")) {
        fprintf(stderr, "tlv_receiver: cannot write %s\n", indexPath.c_str());
        return 1;
    }
    std::string arguments;
    for (int i = 2; i < argc; i++) arguments += (i > 2 ? " " : "") + QuotedArgument(argv[i]);
    printf("Receiver window %s, written to %s\n", DecimalHandle(window).c_str(), indexPath.c_str());
    printf("Running: tlv_send %s\n", arguments.c_str());
    fflush(stdout);

    SenderRun run = RunSender(sender, arguments, std::string(), window);
    DeleteFileA(indexPath.c_str());
    if (!run.started) {
        fprintf(stderr, "tlv_receiver: cannot start %s\n", sender.c_str());
        return 1;
    }
    for (const SeenBox &box : run.boxes) {
        if (box.isAbout) printf("About box \"%s\": %s / %s\n", box.caption.c_str(), box.application.c_str(), box.text.c_str());
        else printf("Message box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
    }
    for (const ReceivedMessage &message : run.messages) PrintMessage(message);
    if (run.messages.empty()) printf("No message arrived.\n");
    printf("tlv_send ended with exit status %lu%s\n", run.exitCode, run.timedOut ? " (stopped: it did not end)" : "");
    return 0;
}

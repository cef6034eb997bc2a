// Entry point of tlv_send.exe: the run-time start-up, then the sender's one pass.
#include "sender_flow.h"
#include "windows_calls.h"

// Asks the MinGW start-up to expand arguments with * or ? into the names of
// the files they match; an argument that matches nothing arrives as typed.
extern "C" {
int _dowildcard = -1;
}

int main(int argc, char **argv) {
    RestrictDllSearch();
    SetFloatingPointControl();
    ArgumentList arguments = {argc, argv};
    SenderFlow(arguments);
}

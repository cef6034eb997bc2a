// What the tests know of each command word, written by hand apart from the sender's command table: its code, the arguments it reads and the bits it may set.
#ifndef TLV_TESTS_COMMAND_REFERENCE_H
#define TLV_TESTS_COMMAND_REFERENCE_H

#include <stdint.h>

// What a command may put in the value.
enum ValueKind {
    kNoValue,       // nothing: the value stays 0
    kFlagValue,     // a flag: 0 or 1
    kAnyValue       // a number: any 16-bit value
};

struct CommandReference {
    const char *word;
    uint16_t code;
    int reads[5];           // the argument positions it reads, in order; 0 past the last
    ValueKind value;
    uint32_t extraBits;     // the bits of extra it may set; every other bit stays 0
};

// The fuzz target, the unit tests and the case file's coverage check take the
// commands from here. tools/command_set.py --check (the test
// command_set_is_current) holds every row to the sender's table and names a
// row that is missing or differs; the rows are worked out here by hand, so
// that a fault in the table or in the script is not copied into the tests.
static const CommandReference kCommandReference[] = {
    // word         code    reads            value       extra bits
    {"SHUTDOWN",   0xFFFF, {},               kNoValue,   0x00000000},
    {"PLAY",       1,      {2, 3, 4, 5, 6},  kAnyValue,  0xFF01FFFF},
    {"STOP",       2,      {},               kNoValue,   0x00000000},
    {"PAUSE",      3,      {},               kNoValue,   0x00000000},
    {"CONTINUE",   4,      {2},              kAnyValue,  0x00000000},
    {"FADEOUT",    5,      {2, 3},           kAnyValue,  0x00000001},
    {"SETVOL",     6,      {2},              kAnyValue,  0x00000000},
    {"SETSPEED",   7,      {2},              kAnyValue,  0x00000000},
    {"SETREVERB",  8,      {2},              kFlagValue, 0x00000000},
};

// True when the command reads argument `position`.
inline bool Reads(const CommandReference &command, int position) {
    for (int read : command.reads)
        if (read == position) return true;
    return false;
}

#endif

// Command translation: the command words, their codes and parameter rules, and the message layout.
#ifndef TLV_TRANSLATION_COMMAND_TABLE_H
#define TLV_TRANSLATION_COMMAND_TABLE_H

#include <stdint.h>

#include "text_values.h"

// The command as it travels to the player; every bit a command does not write is 0.
struct SenderCommand {
    uint16_t code;
    int16_t value;
    uint32_t extra;
};

enum TranslationKind {
    kAboutRequested,    // no command word
    kInvalidCommand,    // argument 1 names no command
    kCommand            // command holds the translated command
};

struct TranslationResult {
    TranslationKind kind;
    Text typedWord;     // argument 1 exactly as typed, for the invalid-command notice
    SenderCommand command;
};

// The two parameters of message 0, each 32 bits wide.
struct MessageWords {
    uint32_t wParam;
    uint32_t lParam;
};

TranslationResult TranslateCommand(ArgumentList arguments);
MessageWords MessageParameters(SenderCommand command);

// Frees the text a result carries.
void ReleaseTranslation(TranslationResult *result);

#endif

// Command translation: the table of command words and the layout of the message parameters.
#include "command_table.h"

#include <stddef.h>

enum ParameterKind {
    kNumber,            // always read, no default, never scaled
    kNumberOrDefault,   // the default when the argument is not given
    kFlag               // 1 for a case variant of "TRUE", else 0
};

enum Destination {
    kValue,             // the signed 16-bit value
    kExtraByte0,        // bits 0-7 of extra; bytes 1 to 3 follow in order
    kExtraByte1,
    kExtraByte2,
    kExtraByte3,
    kExtraLow16         // bits 0-15 of extra
};

struct ParameterRule {
    int argument;
    ParameterKind kind;
    double defaultValue;
    bool scaledByTen;   // applies to a given argument only, never to the default
    Destination destination;
};

enum { kMostRules = 5 };

// A row's rules in argument order; the first rule with argument 0, if any,
// ends them (the rules a row leaves out are all 0).
struct CommandRow {
    const char *word;
    size_t wordLength;
    uint16_t code;
    ParameterRule rules[kMostRules];
};

#define WORD(literal) literal, sizeof(literal) - 1

// Tried in this order; the first row whose word equals the upper-cased argument 1 wins.
//
// The one statement of the command set: tools/command_set.py reads these rows
// and writes the player's header, the documents' command tables, the fuzz
// dictionary and the protocol test's defaults from them, and holds the tests'
// own reference (tests/support/command_reference.h, written by hand) to them;
// the test command_set_is_current fails while anything is behind. Keep one
// row or rule per line in this form, so that the script can read it.
static const CommandRow CommandTable[] = {
    // word              code    argument, kind,           default, scaled, destination
    {WORD("SHUTDOWN"),  0xFFFF, {}},
    {WORD("PLAY"),      1,      {{2, kNumber,          0,   false, kValue},
                                 {3, kNumberOrDefault, 100, false, kExtraByte0},
                                 {4, kNumberOrDefault, 100, false, kExtraByte1},
                                 {5, kFlag,            0,   false, kExtraByte2},
                                 {6, kNumberOrDefault, 0,   true,  kExtraByte3}}},
    {WORD("STOP"),      2,      {}},
    {WORD("PAUSE"),     3,      {}},
    {WORD("CONTINUE"),  4,      {{2, kNumberOrDefault, 0,   true,  kValue}}},
    {WORD("FADEOUT"),   5,      {{2, kNumberOrDefault, 10,  true,  kValue},
                                 {3, kFlag,            0,   false, kExtraLow16}}},
    {WORD("SETVOL"),    6,      {{2, kNumberOrDefault, 100, false, kValue}}},
    {WORD("SETSPEED"),  7,      {{2, kNumberOrDefault, 100, false, kValue}}},
    {WORD("SETREVERB"), 8,      {{2, kFlag,            0,   false, kValue}}},
};

#undef WORD

// The product with 10, rounded to a double. The volatile store forces that
// rounding where the processor would keep a wider intermediate (the x87 unit):
// 0.35 then gives exactly 3.5, not a value just below it.
static double ScaledByTen(double x) {
    volatile double product = x * 10.0;
    return product;
}

// The number a numeric rule yields, before narrowing.
static double RuleNumber(ArgumentList arguments, const ParameterRule &rule) {
    Text argument = ArgumentText(arguments, rule.argument);
    double number;
    if (rule.kind == kNumberOrDefault && !IsGiven(argument)) number = rule.defaultValue;
    else if (rule.scaledByTen) number = ScaledByTen(NumericValue(argument));
    else number = NumericValue(argument);
    ReleaseText(&argument);
    return number;
}

// Applies one rule, writing only its own destination.
static void ApplyRule(ArgumentList arguments, const ParameterRule &rule, SenderCommand *command) {
    if (rule.kind == kFlag) {
        uint32_t flag = (uint32_t)FlagValue(arguments, rule.argument);
        if (rule.destination == kValue) command->value = (int16_t)flag;
        else if (rule.destination == kExtraLow16) command->extra |= flag;
        else command->extra |= flag << (8 * (rule.destination - kExtraByte0));
        return;
    }
    double number = RuleNumber(arguments, rule);
    if (rule.destination == kValue) command->value = RoundedInt16(number);
    else command->extra |= (uint32_t)RoundedByte(number) << (8 * (rule.destination - kExtraByte0));
}

TranslationResult TranslateCommand(ArgumentList arguments) {
    TranslationResult result;
    result.command.code = 0;
    result.command.value = 0;
    result.command.extra = 0;
    result.typedWord = ArgumentText(arguments, 1);
    Text commandWord = UpperCaseText(result.typedWord);
    if (!IsGiven(commandWord)) {
        ReleaseText(&commandWord);
        result.kind = kAboutRequested;
        return result;
    }
    const CommandRow *row = NULL;
    for (size_t i = 0; i < sizeof CommandTable / sizeof CommandTable[0] && row == NULL; i++) {
        Text word = {(char *)CommandTable[i].word, CommandTable[i].wordLength};
        if (TextEquals(commandWord, word)) row = &CommandTable[i];
    }
    ReleaseText(&commandWord);
    if (row == NULL) {
        result.kind = kInvalidCommand;
        return result;
    }
    result.kind = kCommand;
    result.command.code = row->code;
    for (int i = 0; i < kMostRules && row->rules[i].argument != 0; i++)
        ApplyRule(arguments, row->rules[i], &result.command);
    return result;
}

MessageWords MessageParameters(SenderCommand command) {
    MessageWords words;
    words.wParam = (uint32_t)command.code | (uint32_t)(uint16_t)command.value << 16;
    words.lParam = command.extra;
    return words;
}

void ReleaseTranslation(TranslationResult *result) {
    ReleaseText(&result->typedWord);
}

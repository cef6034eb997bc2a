// Fuzz target for TranslateCommand: checks which arguments it reads, the bits it leaves 0, codes, message layout and repeatability.
//
// The input is the argument list after the program name: each argument ends at
// a zero byte or at the end of the input (arguments never hold a zero byte), and
// an empty rest after the last zero byte makes no argument, so every list,
// including one whose last argument is empty, has exactly one input.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "case_files.h"
#include "command_reference.h"
#include "command_table.h"

namespace {

const char kProgram[] = "tlv_send.exe";
const int kLastReadable = 6;    // no argument past the sixth may ever be read

// A translation copied out of the result, so results can be compared after release.
struct Outcome {
    TranslationKind kind;
    std::string typedWord;
    SenderCommand command;
};

std::vector<std::string> SplitArguments(const uint8_t *data, size_t size) {
    std::vector<std::string> arguments;
    arguments.push_back(kProgram);
    size_t start = 0;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            arguments.push_back(std::string((const char *)data + start, i - start));
            start = i + 1;
        }
    }
    if (start < size) arguments.push_back(std::string((const char *)data + start, size - start));
    return arguments;
}

// Names the broken property and the arguments, then aborts so the fuzzer keeps the input.
[[noreturn]] void Fail(const std::vector<std::string> &arguments, const char *property,
                       const std::string &detail) {
    fprintf(stderr, "\nPROPERTY VIOLATED: %s\n  %s\n  arguments (%zu after the program):",
            property, detail.c_str(), arguments.size() - 1);
    for (size_t i = 1; i < arguments.size() && i <= 12; i++)
        fprintf(stderr, " %s", Printable(arguments[i]).c_str());
    if (arguments.size() > 13) fprintf(stderr, " ...");
    fprintf(stderr, "\n");
    abort();
}

std::string Describe(const Outcome &o) {
    static const char *const kinds[] = {"about", "invalid", "command"};
    char text[128];
    snprintf(text, sizeof text, "%s code=0x%04X value=%d extra=0x%08X typed=",
             (unsigned)o.kind <= 2 ? kinds[o.kind] : "?", (unsigned)o.command.code,
             (int)o.command.value, (unsigned)o.command.extra);
    return text + Printable(o.typedWord);
}

// Translates with each argument in its own exactly sized heap block, so that
// reading past an argument's zero byte is caught; positions for which
// readable() is false, and all past the sixth, are null pointers, which
// crash the translation if it reads them.
template <typename Readable>
Outcome Translate(const std::vector<std::string> &arguments, Readable readable) {
    std::vector<char *> items(arguments.size(), nullptr);
    for (size_t i = 0; i < arguments.size(); i++) {
        if ((int)i > kLastReadable || !readable((int)i)) continue;
        items[i] = (char *)malloc(arguments[i].size() + 1);
        memcpy(items[i], arguments[i].c_str(), arguments[i].size() + 1);
    }
    ArgumentList list = {(int)items.size(), items.data()};
    TranslationResult result = TranslateCommand(list);
    for (char *item : items) free(item);

    Outcome outcome;
    outcome.kind = result.kind;
    outcome.command = result.command;
    if (result.typedWord.bytes == nullptr)
        Fail(arguments, "a result's text always has bytes", "typedWord.bytes is null");
    if (result.typedWord.bytes[result.typedWord.length] != 0)
        Fail(arguments, "a text is followed by a zero byte", "typedWord has no zero byte after its length");
    outcome.typedWord.assign(result.typedWord.bytes, result.typedWord.length);
    ReleaseTranslation(&result);
    if (result.typedWord.length != 0)
        Fail(arguments, "a released text is left empty", "typedWord.length is not 0 after release");
    return outcome;
}

bool SameOutcome(const Outcome &a, const Outcome &b) {
    return a.kind == b.kind && a.typedWord == b.typedWord && a.command.code == b.command.code &&
           a.command.value == b.command.value && a.command.extra == b.command.extra;
}

std::string AsciiUpperCase(const std::string &text) {
    std::string upper = text;
    for (char &c : upper)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return upper;
}

// The tests' own reference (tests/support/command_reference.h): each word,
// its code, the positions it reads and the bits it may set.
const CommandReference *ReferenceFor(const std::string &word) {
    std::string upper = AsciiUpperCase(word);
    for (const CommandReference &row : kCommandReference)
        if (upper == row.word) return &row;
    return nullptr;
}

void CheckUnwrittenBits(const std::vector<std::string> &arguments, const CommandReference &row, const Outcome &o) {
    const SenderCommand &c = o.command;
    bool valueOk = row.value == kAnyValue || c.value == 0 || (row.value == kFlagValue && c.value == 1);
    if (!valueOk || (c.extra & ~row.extraBits) != 0)
        Fail(arguments, "bits a command does not write stay 0", Describe(o));
}

void CheckMessage(const std::vector<std::string> &arguments, const Outcome &o) {
    MessageWords words = MessageParameters(o.command);
    uint32_t wParam = (uint32_t)o.command.code | (uint32_t)(uint16_t)o.command.value << 16;
    if (words.wParam != wParam || words.lParam != o.command.extra) {
        char detail[96];
        snprintf(detail, sizeof detail, "wParam=0x%08X lParam=0x%08X for ", (unsigned)words.wParam,
                 (unsigned)words.lParam);
        Fail(arguments, "message words are code | value << 16 and extra", detail + Describe(o));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> arguments = SplitArguments(data, size);
    auto uptoSixth = [](int) { return true; };

    Outcome first = Translate(arguments, uptoSixth);
    Outcome again = Translate(arguments, uptoSixth);
    if (!SameOutcome(first, again))
        Fail(arguments, "equal input gives equal result", Describe(first) + " then " + Describe(again));

    bool wordGiven = arguments.size() > 1 && !arguments[1].empty();
    const CommandReference *row = wordGiven ? ReferenceFor(arguments[1]) : nullptr;
    if ((first.kind == kAboutRequested) == wordGiven)
        Fail(arguments, "about exactly when argument 1 is absent or empty", Describe(first));
    if (wordGiven && row == nullptr) {
        if (first.kind != kInvalidCommand)
            Fail(arguments, "a word naming no command is invalid", Describe(first));
        if (first.typedWord != arguments[1])
            Fail(arguments, "the invalid notice carries argument 1 exactly", Describe(first));
    } else if (row != nullptr) {
        if (first.kind != kCommand || first.command.code != row->code)
            Fail(arguments, "a command's code is the table's for the upper-cased word",
                 Describe(first) + " expected code " + std::to_string(row->code));
        CheckUnwrittenBits(arguments, *row, first);
        CheckMessage(arguments, first);
    }

    // Without a command only argument 1 matters; with one, only its row's positions.
    Outcome narrow = Translate(arguments, [&](int position) {
        return position <= 1 || (row != nullptr && Reads(*row, position));
    });
    if (!SameOutcome(first, narrow))
        Fail(arguments, "unread positions do not change the result",
             Describe(first) + " with them, " + Describe(narrow) + " without");
    return 0;
}

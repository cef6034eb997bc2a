// Translation of whole command lines, one test per line of the translation case file.
#include <gtest/gtest.h>

#include <ctype.h>

#include <algorithm>

#include "case_files.h"
#include "command_reference.h"
#include "command_table.h"

namespace {

std::string CasePath() {
    return std::string(TLV_TEST_DATA_DIR) + "/translation_cases.txt";
}

std::vector<TranslationCase> LoadCases() {
    std::vector<TranslationCase> cases;
    std::string error;
    ReadTranslationCases(CasePath(), &cases, &error);
    return cases;
}

TEST(TranslationCaseFile, Reads) {
    std::vector<TranslationCase> cases;
    std::string error;
    ASSERT_TRUE(ReadTranslationCases(CasePath(), &cases, &error)) << error;
    EXPECT_GT(cases.size(), 24u);
}

// Runs the arguments through translation as the sender would, argument 0 first.
TranslationResult Translate(const std::vector<std::string> &arguments) {
    std::vector<char *> items;
    static char program[] = "tlv_send.exe";
    items.push_back(program);
    for (const std::string &argument : arguments) items.push_back(const_cast<char *>(argument.c_str()));
    ArgumentList list = {(int)items.size(), items.data()};
    return TranslateCommand(list);
}

class TranslationCases : public testing::TestWithParam<TranslationCase> {};

TEST_P(TranslationCases, GiveTheirResult) {
    const TranslationCase &tc = GetParam();
    SCOPED_TRACE("line " + std::to_string(tc.line) + ": " + PrintableArguments(tc.arguments));
    TranslationResult result = Translate(tc.arguments);
    switch (tc.kind) {
    case kExpectAbout:
        EXPECT_EQ(result.kind, kAboutRequested);
        break;
    case kExpectInvalid:
        ASSERT_EQ(result.kind, kInvalidCommand);
        EXPECT_EQ(Printable(std::string(result.typedWord.bytes, result.typedWord.length)),
                  Printable(tc.invalidText));
        break;
    case kExpectMessage: {
        ASSERT_EQ(result.kind, kCommand);
        MessageWords words = MessageParameters(result.command);
        EXPECT_EQ(words.wParam, tc.wParam) << std::hex << "wParam 0x" << words.wParam;
        EXPECT_EQ(words.lParam, tc.lParam) << std::hex << "lParam 0x" << words.lParam;
        break;
    }
    }
    ReleaseTranslation(&result);
}

INSTANTIATE_TEST_SUITE_P(File, TranslationCases, testing::ValuesIn(LoadCases()),
                         [](const testing::TestParamInfo<TranslationCase> &info) {
                             return "line" + std::to_string(info.param.line);
                         });

// Only the words of the table's rows are read: a null item in any other
// position, the program's own name (argument 0) included, would crash the
// read. Arguments past the sixth are never read.
TEST(TranslateCommand, ReadsOnlyTheArgumentsItsRowNames) {
    for (const CommandReference &command : kCommandReference) {
        static char number[] = "7";
        char *items[12] = {nullptr, const_cast<char *>(command.word)};
        for (int position = 2; position < 12; position++)
            if (Reads(command, position)) items[position] = number;
        ArgumentList list = {12, items};
        TranslationResult result = TranslateCommand(list);
        EXPECT_EQ(result.kind, kCommand) << command.word;
        ReleaseTranslation(&result);
    }
}

std::string UpperCase(const std::string &text) {
    std::string upper = text;
    for (char &c : upper) c = (char)toupper((unsigned char)c);
    return upper;
}

// Each command has rows of its own in the case file, with the words worked
// out by hand: the word alone (every default), and the word with every
// argument it reads given (for a command that reads none, one that it
// ignores). A new command word fails here until it has both.
TEST(TranslationCaseFile, HoldsEveryCommandAloneAndWithItsArguments) {
    std::vector<TranslationCase> cases = LoadCases();
    for (const CommandReference &command : kCommandReference) {
        size_t lastRead = 1;
        for (int read : command.reads) lastRead = read > (int)lastRead ? (size_t)read : lastRead;
        bool alone = false, withArguments = false;
        for (const TranslationCase &tc : cases) {
            if (tc.kind != kExpectMessage || tc.arguments.empty() || UpperCase(tc.arguments[0]) != command.word)
                continue;
            alone = alone || tc.arguments.size() == 1;
            bool everyReadGiven = tc.arguments.size() >= std::max<size_t>(lastRead, 2);
            for (int read : command.reads)
                if (read != 0 && everyReadGiven) everyReadGiven = !tc.arguments[read - 1].empty();
            withArguments = withArguments || everyReadGiven;
        }
        EXPECT_TRUE(alone) << CasePath() << " has no row for " << command.word
                           << " alone; add one with the message worked out by hand";
        EXPECT_TRUE(withArguments) << CasePath() << " has no row for " << command.word << " with "
                                   << (lastRead > 1 ? "every argument it reads given"
                                                    : "an argument, which it ignores")
                                   << "; add one with the message worked out by hand";
    }
}

TEST(MessageParameters, PutTheCodeLowAndTheValueHigh) {
    struct Row {
        SenderCommand command;
        uint32_t wParam, lParam;
    } rows[] = {
        {{0xFFFF, 0, 0}, 0x0000FFFFu, 0},
        {{6, -5, 0}, 0xFFFB0006u, 0},
        {{1, -32768, 0xFFFFFFFFu}, 0x80000001u, 0xFFFFFFFFu},
        {{8, 32767, 1}, 0x7FFF0008u, 1},
    };
    for (const Row &row : rows) {
        MessageWords words = MessageParameters(row.command);
        EXPECT_EQ(words.wParam, row.wParam);
        EXPECT_EQ(words.lParam, row.lParam);
    }
}

}  // namespace

// Translation of whole command lines, one test per line of the translation case file.
#include <gtest/gtest.h>

#include "case_files.h"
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
    struct Row {
        const char *word;
        std::vector<int> readPositions;
    } rows[] = {
        {"SHUTDOWN", {}}, {"STOP", {}}, {"PAUSE", {}},
        {"PLAY", {2, 3, 4, 5, 6}}, {"CONTINUE", {2}}, {"FADEOUT", {2, 3}},
        {"SETVOL", {2}}, {"SETSPEED", {2}}, {"SETREVERB", {2}},
    };
    for (const Row &row : rows) {
        static char number[] = "7";
        char *items[12] = {nullptr, const_cast<char *>(row.word)};
        for (int position : row.readPositions) items[position] = number;
        ArgumentList list = {12, items};
        TranslationResult result = TranslateCommand(list);
        EXPECT_EQ(result.kind, kCommand) << row.word;
        ReleaseTranslation(&result);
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

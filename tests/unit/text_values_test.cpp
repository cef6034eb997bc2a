// The text rules one by one: numbers, narrowing, flags, and the index file's first token.
#include <float.h>
#include <math.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include "case_files.h"
#include "command_table.h"
#include "text_values.h"

namespace {

Text View(const char *bytes) {
    Text text = {const_cast<char *>(bytes), strlen(bytes)};
    return text;
}

TEST(NumericValue, ReadsDecimalAndRadixText) {
    struct Row {
        const char *text;
        double value;
    } rows[] = {
        {"", 0}, {"   ", 0}, {"  42", 42}, {"42abc", 42}, {"abc", 0}, {"-5", -5}, {"+5", 5},
        {"1e3", 1000}, {"2.5", 2.5},
        // a tab is white space to the decimal conversion only
        {"\t42", 42}, {"\t&H10", 0}, {" &H10", 16}, {"\t", 0},
        {"&HFF", 255}, {"&hff", 255}, {"&B101", 5}, {"&b11", 3}, {"&O17", 15}, {"&o8", 0},
        {"&H1G", 1}, {"&H 10", 0}, {"&H-1", 0}, {"&H", 0}, {"&", 0}, {"&X12", 0}, {"&B2", 0},
        {"&hAbCdEf", 11259375},
        // 32-bit accumulation that wraps, read as signed
        {"&HFFFFFFFF", -1}, {"&H80000000", -2147483648.0}, {"&H7FFFFFFF", 2147483647},
        {"&H100000000", 0}, {"&H100000001", 1}, {"&B1" "00000000" "00000000" "00000000" "00000001", 1},
        {"&O37777777777", -1}, {"&O40000000000", 0},
    };
    for (const Row &row : rows) EXPECT_EQ(NumericValue(View(row.text)), row.value) << '"' << row.text << '"';
}

TEST(NumericValue, OverflowGivesAnInfinity) {
    EXPECT_TRUE(isinf(NumericValue(View("1e999"))));
    EXPECT_EQ(RoundedInt16(NumericValue(View("1e999"))), -32768);
    EXPECT_EQ(RoundedByte(NumericValue(View("1e999"))), 0);
    EXPECT_EQ(RoundedByte(NumericValue(View("-1e999"))), 0);
}

TEST(RoundedInt16, RoundsHalfToEvenAndNeverClamps) {
    struct Row {
        double x;
        int16_t value;
    } rows[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.5, 0}, {1.5, 2}, {-0.5, 0}, {32767.4, 32767},
        {32767.5, -32768}, {32768, -32768}, {40000, -32768}, {-40000, -32768}, {65535, -32768},
        {-32768.5, -32768}, {-32767.5, -32768}, {-32766.5, -32766}, {-32769, -32768},
        {INFINITY, -32768}, {-INFINITY, -32768}, {NAN, -32768}, {1e300, -32768},
    };
    for (const Row &row : rows) EXPECT_EQ(RoundedInt16(row.x), row.value) << row.x;
}

TEST(RoundedByte, KeepsTheLowByteOfTheRounded32BitNumber) {
    struct Row {
        double x;
        int value;
    } rows[] = {
        {255, 255}, {256, 0}, {300, 44}, {-1, 255}, {255.5, 0}, {254.5, 254}, {1e10, 0},
        {2147483647, 255}, {2147483647.4, 255}, {2147483647.5, 0}, {-2147483648.0, 0},
        {-2147483647, 1}, {-2147483648.5, 0}, {-2147483649.0, 0}, {0.5, 0}, {1.5, 2},
        {INFINITY, 0}, {-INFINITY, 0}, {NAN, 0},
    };
    for (const Row &row : rows) EXPECT_EQ(RoundedByte(row.x), row.value) << row.x;
}

// The product with 10 is rounded to a double before it is rounded to an
// integer: the double nearest 0.35 is just below it, yet its product rounds
// to exactly 3.5, and then to 4.
TEST(ScaledProduct, IsRoundedToADoubleFirst) {
    struct Row {
        const char *argument;
        uint32_t wParam;
    } rows[] = {
        {"0.35", 0x00040005}, {"0.25", 0x00020005}, {"0.45", 0x00040005}, {"0.15", 0x00020005},
    };
    for (const Row &row : rows) {
        static char program[] = "tlv_send.exe", word[] = "FADEOUT";
        char *items[] = {program, word, const_cast<char *>(row.argument)};
        ArgumentList list = {3, items};
        TranslationResult result = TranslateCommand(list);
        EXPECT_EQ(MessageParameters(result.command).wParam, row.wParam) << row.argument;
        ReleaseTranslation(&result);
    }
}

// The case above proves something only where a wider product would differ:
// with a 64-bit significand, the exact product of 0.35 and 10 rounds to 3.
TEST(ScaledProduct, AWiderProductWouldSendThree) {
    if (LDBL_MANT_DIG < 64) GTEST_SKIP() << "long double has no wider significand here";
    volatile long double nearest = 0.35;
    long double wide = nearest * 10.0L;
    EXPECT_EQ(nearbyintl(wide), 3.0L);
}

#if defined(__i386__)
// The 32-bit build must do its double arithmetic on the x87 unit, or the
// scaled-product cases would not exercise the rounding they are there for.
TEST(ScaledProduct, The32BitBuildUsesTheX87Unit) {
    EXPECT_EQ(FLT_EVAL_METHOD, 2);
}
#endif

#if defined(_WIN32) && defined(__i386__)
// On 32-bit Windows these tests run under the setting the sender makes at its
// start, so the C runtime's conversions and the roundings are checked as the
// shipped program computes them.
TEST(FloatingPointControl, IsTheSendersSetting) {
    unsigned int control = _controlfp(0, 0);
    EXPECT_EQ(control & _MCW_RC, (unsigned int)_RC_NEAR);
    EXPECT_EQ(control & _MCW_PC, (unsigned int)_PC_64);
    EXPECT_EQ(control & _MCW_EM, (unsigned int)_MCW_EM);
}
#endif

TEST(UpperCaseText, ChangesOnlyTheLettersAToZ) {
    char all[256];
    for (int i = 0; i < 255; i++) all[i] = (char)(i + 1);
    all[255] = 0;
    Text upper = UpperCaseText(View(all));
    ASSERT_EQ(upper.length, 255u);
    for (int i = 0; i < 255; i++) {
        int byte = i + 1, expected = byte >= 'a' && byte <= 'z' ? byte - 32 : byte;
        EXPECT_EQ((unsigned char)upper.bytes[i], expected) << "byte " << byte;
    }
    EXPECT_EQ(upper.bytes[255], 0);
    EXPECT_EQ((unsigned char)all[97], 'b');      // the input stays as it was
    ReleaseText(&upper);
}

TEST(TextEquals, ComparesLengthAndEveryByte) {
    struct Row {
        const char *a, *b;
        bool equal;
    } rows[] = {
        {"", "", true}, {"PLAY", "PLAY", true}, {"PLAY", "play", false}, {"PLAY", "PLAY ", false},
        {"PLA", "PLAY", false}, {"", " ", false}, {"\xE4", "\xC4", false},
    };
    for (const Row &row : rows) EXPECT_EQ(TextEquals(View(row.a), View(row.b)), row.equal) << row.a << "|" << row.b;
}

TEST(ArgumentText, CopiesAnArgumentOrGivesTheEmptyText) {
    static char program[] = "tlv_send.exe", first[] = " x ";
    char *items[] = {program, first};
    ArgumentList list = {2, items};
    Text copy = ArgumentText(list, 1);
    EXPECT_EQ(std::string(copy.bytes, copy.length), " x ");
    EXPECT_NE(copy.bytes, first);
    EXPECT_TRUE(IsGiven(copy));
    ReleaseText(&copy);
    EXPECT_EQ(copy.length, 0u) << "a released text is left empty";
    EXPECT_STREQ(copy.bytes, "");
    Text self = ArgumentText(list, 0);
    EXPECT_EQ(std::string(self.bytes, self.length), "tlv_send.exe");
    ReleaseText(&self);
    for (int position : {2, 7, 1000, -1}) {
        Text missing = ArgumentText(list, position);
        EXPECT_EQ(missing.length, 0u);
        EXPECT_FALSE(IsGiven(missing));
        ReleaseText(&missing);
    }
}

TEST(FlagValue, IsOneOnlyForTrueInAnyCase) {
    struct Row {
        const char *argument;
        int value;
    } rows[] = {
        {"TRUE", 1}, {"true", 1}, {"True", 1}, {"tRUe", 1}, {"TRUE ", 0}, {" true", 0},
        {"1", 0}, {"yes", 0}, {"T", 0}, {"", 0}, {"TRUEE", 0}, {"TRU", 0},
    };
    for (const Row &row : rows) {
        static char program[] = "tlv_send.exe";
        char *items[] = {program, const_cast<char *>(row.argument)};
        ArgumentList list = {2, items};
        EXPECT_EQ(FlagValue(list, 1), row.value) << '"' << row.argument << '"';
    }
    static char program[] = "tlv_send.exe";
    char *items[] = {program};
    ArgumentList none = {1, items};
    EXPECT_EQ(FlagValue(none, 1), 0);
}

// Writes the bytes to a file and opens it for reading as the sender does:
// as text, which on Windows turns CR LF into LF and ends the input at 0x1A.
FILE *IndexFileWith(const std::string &content) {
    const char *path = "handle_token_case.ind";
    FILE *out = fopen(path, "wb");
    if (out == NULL) return NULL;
    fwrite(content.data(), 1, content.size(), out);
    fclose(out);
    return fopen(path, "r");
}

std::vector<IndexCase> LoadIndexCases() {
    std::vector<IndexCase> cases;
    std::string error;
    ReadIndexCases(std::string(TLV_TEST_DATA_DIR) + "/index_cases.txt", &cases, &error);
    return cases;
}

TEST(IndexCaseFile, Reads) {
    std::vector<IndexCase> cases;
    std::string error;
    ASSERT_TRUE(ReadIndexCases(std::string(TLV_TEST_DATA_DIR) + "/index_cases.txt", &cases, &error)) << error;
    EXPECT_GT(cases.size(), 30u);
}

// The end-to-end run of each row expects the notice that names the number
// read, so the number must name no window on the machine it runs on, at any
// moment. A window handle's low 16 bits index the system's table of window
// objects and its high 16 bits count reuses of that entry (a handle whose high
// bits are 0 or 0xFFFF names the entry whatever its count). No window is ever
// at entry 0, where a handle of 0 would point; Wine's handles have low bits
// from 0x0020 to 0xFFEF, so a number below 0x20 or with low bits above 0xFFEF
// names none there. A number with low bits 0 names none on any Windows or Wine.
TEST(IndexCaseFile, NumbersNameNoWindow) {
    for (const IndexCase &ic : LoadIndexCases()) {
        uint32_t low = ic.handle & 0xFFFFu;
        EXPECT_TRUE(ic.handle == 0 || low == 0 || low > 0xFFEFu || ic.handle < 0x20u)
            << "line " << ic.line << ": " << ic.handle << " could name a window; choose a number whose low 16 bits are 0";
    }
}

class IndexCases : public testing::TestWithParam<IndexCase> {};

TEST_P(IndexCases, GiveTheirHandle) {
    const IndexCase &ic = GetParam();
#if !defined(_WIN32)
    if (ic.textModeOnly) GTEST_SKIP() << "this runtime has no text mode";
#endif
    SCOPED_TRACE("line " + std::to_string(ic.line) + ": " + Printable(ic.content));
    FILE *file = IndexFileWith(ic.content);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(HandleToken(file), ic.handle);
    fclose(file);
}

INSTANTIATE_TEST_SUITE_P(File, IndexCases, testing::ValuesIn(LoadIndexCases()),
                         [](const testing::TestParamInfo<IndexCase> &info) {
                             return "line" + std::to_string(info.param.line);
                         });

// The token is all that is read: the next character in the stream is the one
// right after what ended the token.
TEST(HandleToken, ConsumesOnlyTheFirstToken) {
    struct Row {
        const char *content;
        int next;
    } rows[] = {
        {"42,X", 'X'}, {"42 X", 'X'}, {"42\tX", 'X'}, {"42\nX", 'X'}, {"42\r\nX", 'X'},
        {"\"4 2\"X Y", 'Y'}, {"  \t42\"X\" Y", 'Y'}, {"42", EOF}, {"42\rX", 'X'}, {"42\r", EOF},
        {"1234567890123456789012X", 'X'}, {"12345678901234567890123", '3'},
    };
    for (const Row &row : rows) {
        FILE *file = IndexFileWith(row.content);
        ASSERT_NE(file, nullptr);
        HandleToken(file);
        EXPECT_EQ(getc(file), row.next) << Printable(row.content);
        fclose(file);
    }
}

TEST(HandleToken, ReadsNothingFromAStreamThatFailed) {
    FILE *file = IndexFileWith("");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(HandleToken(file), 0u);
    EXPECT_EQ(HandleToken(file), 0u);
    fclose(file);
}

}  // namespace

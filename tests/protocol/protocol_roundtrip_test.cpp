// The player header against the sender's own translation: every message of the translation cases decoded, re-encoded and compared, in the C++ and the C89 build of the header.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "case_files.h"
#include "command_table.h"
#include "header_c89_check.h"
#include "talvane_command.h"

// Names a case by its line and arguments in failure reports, not by its bytes.
void PrintTo(const TranslationCase &tc, std::ostream *out) {
    *out << "line " << tc.line << ": " << PrintableArguments(tc.arguments);
}

namespace {

std::string CasePath() {
    return std::string(TLV_TEST_DATA_DIR) + "/translation_cases.txt";
}

std::vector<TranslationCase> AllCases() {
    std::vector<TranslationCase> cases;
    std::string error;
    ReadTranslationCases(CasePath(), &cases, &error);
    return cases;
}

std::vector<TranslationCase> MessageCases() {
    std::vector<TranslationCase> messages;
    for (const TranslationCase &tc : AllCases())
        if (tc.kind == kExpectMessage) messages.push_back(tc);
    return messages;
}

// The arguments through the real translation, as the sender runs it, argument 0 first.
TranslationResult Translate(const std::vector<std::string> &arguments) {
    static char program[] = "tlv_send.exe";
    std::vector<char *> items(1, program);
    for (const std::string &argument : arguments) items.push_back(const_cast<char *>(argument.c_str()));
    ArgumentList list = {(int)items.size(), items.data()};
    return TranslateCommand(list);
}

// What the sender posts for these arguments; fails the test when they give no message.
::testing::AssertionResult SentWords(const std::vector<std::string> &arguments, MessageWords *words) {
    TranslationResult result = Translate(arguments);
    bool isCommand = result.kind == kCommand;
    if (isCommand) *words = MessageParameters(result.command);
    ReleaseTranslation(&result);
    if (!isCommand) return ::testing::AssertionFailure() << PrintableArguments(arguments) << " gives no message";
    return ::testing::AssertionSuccess();
}

std::string UpperCase(const std::string &text) {
    std::string upper = text;
    for (char &ch : upper) ch = (char)toupper((unsigned char)ch);
    return upper;
}

// Every field of two decoded commands, so a mismatch names the field.
void ExpectSameCommand(const TlvCommand &actual, const TlvCommand &expected, const std::string &how) {
    SCOPED_TRACE(how);
    EXPECT_EQ(actual.code, expected.code);
    EXPECT_EQ(actual.value, expected.value);
    for (int i = 0; i < 4; i++) EXPECT_EQ((unsigned)actual.bytes[i], (unsigned)expected.bytes[i]) << "byte " << i;
    EXPECT_EQ(actual.flag, expected.flag);
    EXPECT_EQ(actual.extra, expected.extra);
}

TEST(ProtocolCaseFile, ReadsAndHoldsMessages) {
    std::vector<TranslationCase> cases;
    std::string error;
    ASSERT_TRUE(ReadTranslationCases(CasePath(), &cases, &error)) << error;
    EXPECT_FALSE(MessageCases().empty()) << CasePath() << " holds no message row";
}

class ProtocolRoundTrip : public testing::TestWithParam<TranslationCase> {};

// Decoding gives the fields the translation built, and encoding gives the words back.
TEST_P(ProtocolRoundTrip, DecodesToTheSenderFieldsAndEncodesBack) {
    const TranslationCase &tc = GetParam();
    SCOPED_TRACE("line " + std::to_string(tc.line) + ": " + PrintableArguments(tc.arguments));
    TranslationResult result = Translate(tc.arguments);
    ASSERT_EQ(result.kind, kCommand);
    SenderCommand sent = result.command;
    ReleaseTranslation(&result);
    MessageWords words = MessageParameters(sent);
    ASSERT_EQ(words.wParam, tc.wParam) << "the translation no longer gives the case file's wParam";
    ASSERT_EQ(words.lParam, tc.lParam) << "the translation no longer gives the case file's lParam";

    TlvCommand decoded;
    EXPECT_EQ(tlv_decode(tc.wParam, tc.lParam, &decoded), 1) << "a code the sender sends must be known";
    EXPECT_EQ(decoded.code, sent.code);
    EXPECT_EQ(decoded.value, sent.value);
    for (int i = 0; i < 4; i++) EXPECT_EQ((unsigned)decoded.bytes[i], (sent.extra >> (8 * i)) & 0xFFu) << "byte " << i;
    EXPECT_EQ(decoded.flag, sent.code == TLV_CMD_FADEOUT ? sent.extra & 0xFFFFu : 0u);
    EXPECT_EQ(decoded.extra, sent.extra);
    EXPECT_EQ(std::string(tlv_command_name(decoded.code)), UpperCase(tc.arguments[0]));

    unsigned long wParam = 0, lParam = 0;
    tlv_encode(decoded.code, decoded.value, decoded.bytes, &wParam, &lParam);
    EXPECT_EQ((uint64_t)wParam, (uint64_t)tc.wParam);
    EXPECT_EQ((uint64_t)lParam, (uint64_t)tc.lParam);

    // The same header compiled as C89 must agree with the C++ build throughout.
    TlvCommand fromC;
    memset(&fromC, 0xA5, sizeof fromC);
    EXPECT_EQ(tlv_c89_decode(tc.wParam, tc.lParam, &fromC), 1);
    ExpectSameCommand(fromC, decoded, "C89 build");
    wParam = lParam = 0;
    tlv_c89_encode(fromC.code, fromC.value, fromC.bytes, &wParam, &lParam);
    EXPECT_EQ((uint64_t)wParam, (uint64_t)tc.wParam) << "C89 build";
    EXPECT_EQ((uint64_t)lParam, (uint64_t)tc.lParam) << "C89 build";
    EXPECT_STREQ(tlv_c89_command_name(fromC.code), tlv_command_name(decoded.code));
}

// How the two words can reach a window procedure: WPARAM is unsigned and
// LPARAM signed, 32 or 64 bits wide, and on 64-bit Windows the upper half may
// hold anything. Each shape fills the upper 32 bits its own way.
struct ParameterShape {
    const char *name;
    uint64_t wUpper;            // the upper 32 bits of a 64-bit wParam
    uint64_t lUpper;            // the upper 32 bits of a 64-bit lParam
    bool lSignExtended;         // lParam's upper half copies its bit 31 instead
};

const ParameterShape kShapes[] = {
    {"zero-extended", 0, 0, false},
    {"lParam sign-extended", 0, 0, true},
    {"all upper bits set", 0xFFFFFFFFu, 0xFFFFFFFFu, false},
    {"arbitrary upper bits", 0x12345678u, 0x9ABCDEF0u, false},
    {"only bit 63 set", 0x80000000u, 0x80000000u, false},
    {"only bit 32 set", 1, 1, false},
};

// Only the low 32 bits count: any upper half decodes as the plain 32-bit words do.
TEST_P(ProtocolRoundTrip, IgnoresTheUpperHalfOf64BitParameters) {
    const TranslationCase &tc = GetParam();
    SCOPED_TRACE("line " + std::to_string(tc.line) + ": " + PrintableArguments(tc.arguments));
    TlvCommand plain;
    tlv_decode(tc.wParam, tc.lParam, &plain);
    for (const ParameterShape &shape : kShapes) {
        uint64_t w = shape.wUpper << 32 | tc.wParam;
        uint64_t lUpper = shape.lSignExtended ? ((tc.lParam & 0x80000000u) ? 0xFFFFFFFFu : 0) : shape.lUpper;
        int64_t l = (int64_t)(lUpper << 32 | tc.lParam);      // LPARAM is signed
        TlvCommand wide, wideC;
        EXPECT_EQ(tlv_decode((unsigned long)w, (unsigned long)l, &wide), 1) << shape.name;
        ExpectSameCommand(wide, plain, shape.name);
        EXPECT_EQ(tlv_c89_decode((unsigned long)w, (unsigned long)l, &wideC), 1) << shape.name;
        ExpectSameCommand(wideC, plain, std::string(shape.name) + ", C89 build");
    }
    // The 32-bit Windows types: LONG lParam is signed, and widens with its sign
    // where unsigned long has 64 bits.
    TlvCommand narrow;
    tlv_decode((unsigned long)(uint32_t)tc.wParam, (unsigned long)(int32_t)tc.lParam, &narrow);
    ExpectSameCommand(narrow, plain, "32-bit WPARAM and signed 32-bit LPARAM");
}

INSTANTIATE_TEST_SUITE_P(File, ProtocolRoundTrip, testing::ValuesIn(MessageCases()),
                         [](const testing::TestParamInfo<TranslationCase> &info) {
                             return "line" + std::to_string(info.param.line);
                         });

// A command's fields when no argument after the word is given, as the header documents them.
struct DocumentedDefaults {
    unsigned int code;
    int value;
    unsigned char bytes[4];
    unsigned int flag;
};

const DocumentedDefaults kDefaults[] = {
    // BEGIN COMMAND SET: kDefaults (tools/command_set.py writes these rows from the sender's command table)
    {TLV_CMD_SHUTDOWN, 0, {0, 0, 0, 0}, 0},
    {TLV_CMD_PLAY, TLV_PLAY_DEFAULT_VALUE,
     {TLV_PLAY_DEFAULT_BYTE0, TLV_PLAY_DEFAULT_BYTE1, TLV_PLAY_DEFAULT_BYTE2, TLV_PLAY_DEFAULT_BYTE3}, 0},
    {TLV_CMD_STOP, 0, {0, 0, 0, 0}, 0},
    {TLV_CMD_PAUSE, 0, {0, 0, 0, 0}, 0},
    {TLV_CMD_CONTINUE, TLV_CONTINUE_DEFAULT_VALUE, {0, 0, 0, 0}, 0},
    {TLV_CMD_FADEOUT, TLV_FADEOUT_DEFAULT_VALUE, {TLV_FADEOUT_DEFAULT_FLAG, 0, 0, 0}, TLV_FADEOUT_DEFAULT_FLAG},
    {TLV_CMD_SETVOL, TLV_SETVOL_DEFAULT_VALUE, {0, 0, 0, 0}, 0},
    {TLV_CMD_SETSPEED, TLV_SETSPEED_DEFAULT_VALUE, {0, 0, 0, 0}, 0},
    {TLV_CMD_SETREVERB, TLV_SETREVERB_DEFAULT_VALUE, {0, 0, 0, 0}, 0},
    // END COMMAND SET
};

void ExpectDefaults(const DocumentedDefaults &documented, uint32_t wParam, uint32_t lParam, const std::string &how) {
    SCOPED_TRACE(how);
    TlvCommand c;
    tlv_decode(wParam, lParam, &c);
    EXPECT_EQ(c.code, documented.code);
    EXPECT_EQ(c.value, documented.value);
    for (int i = 0; i < 4; i++) EXPECT_EQ((unsigned)c.bytes[i], (unsigned)documented.bytes[i]) << "byte " << i;
    EXPECT_EQ(c.flag, documented.flag);
}

// The header's defaults hold for the word alone and for empty arguments, both in
// the translation and in the case file's row for the word alone.
TEST(ProtocolDefaults, MatchTheTranslationAndTheCaseFile) {
    std::vector<TranslationCase> cases = AllCases();
    for (const DocumentedDefaults &documented : kDefaults) {
        std::string word = tlv_command_name(documented.code);
        SCOPED_TRACE(word);
        std::string lower = word;
        for (char &ch : lower) ch = (char)tolower((unsigned char)ch);
        const std::vector<std::string> argumentLists[] = {
            {word}, {lower}, {word, "", "", "", "", ""},
        };
        for (const std::vector<std::string> &arguments : argumentLists) {
            MessageWords words;
            ASSERT_TRUE(SentWords(arguments, &words));
            ExpectDefaults(documented, words.wParam, words.lParam, "translation of " + PrintableArguments(arguments));
        }
        bool inFile = false;
        for (const TranslationCase &tc : cases) {
            if (tc.kind != kExpectMessage || tc.arguments.size() != 1 || tc.arguments[0] != word) continue;
            inFile = true;
            ExpectDefaults(documented, tc.wParam, tc.lParam, "case file line " + std::to_string(tc.line));
        }
        EXPECT_TRUE(inFile) << "the case file has no row for " << word << " alone";
    }
}

// Every code the header names is the code the translation gives its word, and
// only those codes are known.
TEST(ProtocolCodes, NameExactlyTheCodesTheTranslationSends) {
    for (unsigned long code = 0; code <= 0xFFFFu; code++) {
        std::string name = tlv_command_name((unsigned int)code);
        int known = tlv_known_code((unsigned int)code);
        TlvCommand c;
        EXPECT_EQ(tlv_decode(code, 0, &c), known) << "code " << code;
        if (name == "?") {
            EXPECT_EQ(known, 0) << "code " << code << " is known but has no name";
            continue;
        }
        EXPECT_EQ(known, 1) << name;
        MessageWords words;
        ASSERT_TRUE(SentWords({name}, &words)) << "the header names code " << code << " " << name;
        EXPECT_EQ(words.wParam & 0xFFFFu, code) << name;
    }
}

// The named codes as the build of each language gives them.
TEST(ProtocolCodes, AgreeBetweenTheCAndCppBuilds) {
    for (unsigned long code = 0; code <= 0xFFFFu; code++)
        ASSERT_STREQ(tlv_c89_command_name((unsigned int)code), tlv_command_name((unsigned int)code)) << code;
}

// Numbers that do not fit 16 bits arrive as the header's out-of-range value.
TEST(ProtocolValues, OutOfRangeIsWhatTheTranslationSends) {
    const std::vector<std::string> argumentLists[] = {
        {"SETVOL", "40000"}, {"SETVOL", "-40000"}, {"SETSPEED", "1e999"},
        {"CONTINUE", "3276.8"}, {"FADEOUT", "-3276.9"}, {"PLAY", "70000"},
    };
    for (const std::vector<std::string> &arguments : argumentLists) {
        MessageWords words;
        ASSERT_TRUE(SentWords(arguments, &words));
        TlvCommand c;
        tlv_decode(words.wParam, words.lParam, &c);
        EXPECT_EQ(c.value, TLV_VALUE_OUT_OF_RANGE) << PrintableArguments(arguments);
    }
}

// Encoding lays out every 16-bit value and every extra as the sender's own layout does.
TEST(ProtocolEncode, LaysOutAsTheSenderDoes) {
    const uint16_t codes[] = {TLV_CMD_SHUTDOWN, TLV_CMD_PLAY, TLV_CMD_FADEOUT, TLV_CMD_SETREVERB, 0, 0x1234};
    const uint32_t extras[] = {0, 1, 0xFF, 0x100, 0x6464, 0x0F017850u, 0x80000000u, 0xFFFFFFFFu, 0x7F00FF01u};
    for (uint16_t code : codes) {
        for (long value = -32768; value <= 32767; value++) {
            for (uint32_t extra : extras) {
                SenderCommand command = {code, (int16_t)value, extra};
                MessageWords words = MessageParameters(command);
                unsigned char bytes[4] = {(unsigned char)extra, (unsigned char)(extra >> 8),
                                          (unsigned char)(extra >> 16), (unsigned char)(extra >> 24)};
                unsigned long wParam = 0, lParam = 0;
                tlv_encode(code, (int)value, bytes, &wParam, &lParam);
                if ((uint64_t)wParam != words.wParam || (uint64_t)lParam != words.lParam) {
                    ADD_FAILURE() << std::hex << "code 0x" << code << " value " << std::dec << value
                                  << std::hex << " extra 0x" << extra << ": encoded 0x" << wParam << " 0x"
                                  << lParam << ", sent 0x" << words.wParam << " 0x" << words.lParam;
                    return;
                }
            }
        }
    }
}

TEST(ProtocolEncode, NoBytesMeansAnExtraOfZero) {
    const int values[] = {0, 1, -1, 32767, -32768};
    for (int value : values) {
        SenderCommand command = {TLV_CMD_SETVOL, (int16_t)value, 0};
        MessageWords words = MessageParameters(command);
        unsigned long wParam = 0, lParam = 0xFFFFFFFFul;
        tlv_encode(TLV_CMD_SETVOL, value, NULL, &wParam, &lParam);
        EXPECT_EQ((uint64_t)wParam, (uint64_t)words.wParam) << value;
        EXPECT_EQ((uint64_t)lParam, (uint64_t)words.lParam) << value;
    }
}

}  // namespace

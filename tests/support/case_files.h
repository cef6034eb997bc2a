// Reading the case files that the unit, end-to-end and fuzz tests share.
#ifndef TLV_TESTS_CASE_FILES_H
#define TLV_TESTS_CASE_FILES_H

#include <stdint.h>

#include <string>
#include <vector>

enum ExpectedKind { kExpectAbout, kExpectInvalid, kExpectMessage };

// One line of the translation cases: arguments 1 onward, and what they give.
struct TranslationCase {
    int line;
    std::vector<std::string> arguments;
    ExpectedKind kind;
    std::string invalidText;
    uint32_t wParam;
    uint32_t lParam;
};

// One line of the index cases: the file's bytes and the handle they give.
struct IndexCase {
    int line;
    std::string content;
    uint32_t handle;
    bool textModeOnly;      // holds only where the runtime reads files in text mode
};

// Each returns false and says why in *error when the file cannot be read or a line is malformed.
bool ReadTranslationCases(const std::string &path, std::vector<TranslationCase> *cases, std::string *error);
bool ReadIndexCases(const std::string &path, std::vector<IndexCase> *cases, std::string *error);

// A text with its unprintable bytes escaped, quoted, and long runs shortened, for messages.
std::string Printable(const std::string &text);
std::string PrintableArguments(const std::vector<std::string> &arguments);

#endif

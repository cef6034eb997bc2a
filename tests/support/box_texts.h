/* What the user sees of tlv_send's boxes, as every test expects it: the one place the tests keep these texts. */
#ifndef TLV_TESTS_BOX_TEXTS_H
#define TLV_TESTS_BOX_TEXTS_H

/*
 * Written here apart from the program's own constants (sender/sender_flow.cpp,
 * resources/version.h), so that a text changed in the program alone fails the
 * tests. The test programs include this file; the test scripts and the check
 * of the documents (tests/docs/check_box_texts.py) read its lines, so keep one
 * #define per line, its text one plain string with at most \r\n in it.
 */
#define TLV_TEXT_TITLE "Talvane"
#define TLV_TEXT_ABOUT_LINE_1 "Talvane sender"
#define TLV_TEXT_ABOUT_LINE_2 "Made by the Talvane Project."
#define TLV_TEXT_INVALID_PREFIX "Invalid command: "
#define TLV_TEXT_NOT_RUNNING "Talvane isn't running."
#define TLV_TEXT_WINDOW_PREFIX "Window "
#define TLV_TEXT_WINDOW_SUFFIX " not found."

/* The about box's other text: its two lines. */
#define TLV_TEXT_ABOUT TLV_TEXT_ABOUT_LINE_1 "\r\n" TLV_TEXT_ABOUT_LINE_2

#ifdef __cplusplus
#include <string>

/* "Window N not found." for the number as the sender writes it. */
inline std::string WindowNotFoundText(const std::string &digits) {
    return TLV_TEXT_WINDOW_PREFIX + digits + TLV_TEXT_WINDOW_SUFFIX;
}
#endif

#endif

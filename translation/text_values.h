// Text values: how argument texts and the index file's first token become values.
#ifndef TLV_TRANSLATION_TEXT_VALUES_H
#define TLV_TRANSLATION_TEXT_VALUES_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// A byte text of known length in the ANSI code page. The bytes are owned by
// whoever received the text and are always followed by a zero byte, so the C
// library's conversions can read them; arguments never hold a zero byte.
struct Text {
    char *bytes;
    size_t length;
};

// The process's arguments as the run-time library split them; item 0 is the
// program as invoked.
struct ArgumentList {
    int count;
    char *const *items;
};

Text ArgumentText(ArgumentList arguments, int position);
Text UpperCaseText(Text text);
bool TextEquals(Text a, Text b);
bool IsGiven(Text text);
int FlagValue(ArgumentList arguments, int position);
double NumericValue(Text text);
int16_t RoundedInt16(double x);
uint8_t RoundedByte(double x);
uint32_t HandleToken(FILE *indexFile);

// Frees a text from any operation above and leaves it empty.
void ReleaseText(Text *text);

#endif

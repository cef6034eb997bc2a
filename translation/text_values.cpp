// Text values: the rules that turn argument texts and the index file's first token into numbers.
#include "text_values.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

// MinGW's C++ headers replace strtod with a conversion of the toolchain's own.
// Numbers must read exactly as the C runtime of the platform reads them, so the
// runtime's strtod is bound here by its plain symbol name on every platform.
#define TLV_QUOTE(text) #text
#define TLV_SYMBOL(prefix, name) TLV_QUOTE(prefix) #name
extern "C" double RuntimeStrtod(const char *text, char **end)
    __asm__(TLV_SYMBOL(__USER_LABEL_PREFIX__, strtod));

static char emptyBytes[1] = {0};

static Text EmptyText() {
    Text text = {emptyBytes, 0};
    return text;
}

// A new text holding a copy of the given bytes; the empty text when no memory
// can be had, which the rules accept in place of a copy.
static Text CopyOfBytes(const char *bytes, size_t length) {
    if (length == 0) return EmptyText();
    char *copy = (char *)malloc(length + 1);
    if (copy == NULL) return EmptyText();
    memcpy(copy, bytes, length);
    copy[length] = 0;
    Text text = {copy, length};
    return text;
}

void ReleaseText(Text *text) {
    if (text->bytes != emptyBytes) free(text->bytes);
    *text = EmptyText();
}

Text ArgumentText(ArgumentList arguments, int position) {
    if (position < 0 || position >= arguments.count) return EmptyText();
    const char *argument = arguments.items[position];
    return CopyOfBytes(argument, strlen(argument));
}

Text UpperCaseText(Text text) {
    Text upper = CopyOfBytes(text.bytes, text.length);
    for (size_t i = 0; i < upper.length; i++) {
        int byte = (unsigned char)upper.bytes[i];
        if (islower(byte)) upper.bytes[i] = (char)toupper(byte);
    }
    return upper;
}

bool TextEquals(Text a, Text b) {
    return a.length == b.length && memcmp(a.bytes, b.bytes, a.length) == 0;
}

bool IsGiven(Text text) {
    return text.length > 0;
}

int FlagValue(ArgumentList arguments, int position) {
    static char trueWord[] = "TRUE";
    Text flag = {trueWord, 4};
    Text argument = ArgumentText(arguments, position);
    Text upper = UpperCaseText(argument);
    int value = TextEquals(upper, flag) ? 1 : 0;
    ReleaseText(&upper);
    ReleaseText(&argument);
    return value;
}

// The base that the letter after "&" selects, or 0 when it selects none.
static unsigned RadixOfLetter(char letter) {
    switch (letter) {
    case 'B': case 'b': return 2;
    case 'O': case 'o': return 8;
    case 'H': case 'h': return 16;
    default: return 0;
    }
}

// The value of one digit byte in the given base, or -1 when it is no digit of it.
static int DigitValue(char byte, unsigned base) {
    int value;
    if (byte >= '0' && byte <= '9') value = byte - '0';
    else if (byte >= 'a' && byte <= 'f') value = byte - 'a' + 10;
    else if (byte >= 'A' && byte <= 'F') value = byte - 'A' + 10;
    else return -1;
    return value < (int)base ? value : -1;
}

// True when the bytes from start to end begin with "&" and a radix letter.
static bool HasRadixPrefix(const char *start, const char *end) {
    return end - start >= 2 && start[0] == '&' && RadixOfLetter(start[1]) != 0;
}

// The radix form of a number: digits of the base after the prefix, accumulated
// with 32-bit wrap-around and read as a signed 32-bit number.
static double RadixNumber(const char *start, const char *end) {
    unsigned base = RadixOfLetter(start[1]);
    uint32_t value = 0;
    for (const char *p = start + 2; p < end; p++) {
        int digit = DigitValue(*p, base);
        if (digit < 0) break;
        value = value * base + (uint32_t)digit;
    }
    return value <= 0x7FFFFFFFu ? (double)value : (double)value - 4294967296.0;
}

// Steps 1 to 5 of the number rule, over a zero-terminated run of bytes.
static double NumberOfBytes(const char *bytes, size_t length) {
    const char *p = bytes, *end = bytes + length;
    while (p < end && *p == ' ') p++;          // blanks only: a tab is not skipped here
    if (p == end) return 0.0;
    if (HasRadixPrefix(p, end)) return RadixNumber(p, end);
    return RuntimeStrtod(p, NULL);              // skips any other white space itself
}

double NumericValue(Text text) {
    return NumberOfBytes(text.bytes, text.length);
}

int16_t RoundedInt16(double x) {
    double rounded = nearbyint(x);              // the mode is round to nearest, ties to even
    if (rounded >= -32768.0 && rounded <= 32767.0) return (int16_t)rounded;
    return INT16_MIN;                           // out of range, infinite or not a number
}

uint8_t RoundedByte(double x) {
    double rounded = nearbyint(x);
    uint32_t intermediate = 0x80000000u;        // out of range, infinite or not a number
    if (rounded >= -2147483648.0 && rounded <= 2147483647.0)
        intermediate = (uint32_t)(int32_t)rounded;
    return (uint8_t)(intermediate & 0xFF);
}

// The longest token the index file can yield; the rest of a longer run is cut.
enum { kTokenLimit = 22, kShortTokenLimit = 11 };

struct Token {
    char bytes[kTokenLimit + 1];
    size_t length;
    bool fractional;
};

// Reads the first token of the stream, consuming no character beyond it
// except the LF that completes a CR LF pair.
static Token ReadToken(FILE *file) {
    Token token;
    token.length = 0;
    token.fractional = false;
    bool quoted = false;
    int c = getc(file);
    while (c == ' ' || c == '\t') c = getc(file);
    while (c != EOF && c != '\n') {
        if (c == '\r') {
            int next = getc(file);
            if (next != '\n' && next != EOF) ungetc(next, file);
            break;
        }
        if (c == '"' && (quoted || token.length == 0)) {
            quoted = !quoted;                   // the quote itself is not collected
        } else {
            if (!quoted && (c == ',' || c == ' ' || c == '\t')) break;
            if (c == '.') token.fractional = true;
            token.bytes[token.length++] = (char)c;
            if (token.length == kTokenLimit) break;
        }
        c = getc(file);
    }
    token.bytes[token.length] = 0;
    return token;
}

static bool IsCSpace(char byte) {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// The C runtime's strtoul reduced to 32 bits. Where unsigned long is wider than
// 32 bits the runtime's own result would not saturate at 4294967295, so the
// 32-bit behaviour is rebuilt from the wider one.
static uint32_t Unsigned32(const char *text, int base) {
#if ULONG_MAX > 0xFFFFFFFFu
    const char *p = text;
    while (IsCSpace(*p)) p++;
    bool negative = *p == '-';
    errno = 0;
    unsigned long value = strtoul(text, NULL, base);
    unsigned long magnitude = negative ? 0 - value : value;
    if (errno == ERANGE || magnitude > 0xFFFFFFFFu) return 0xFFFFFFFFu;
    return (uint32_t)value;
#else
    return (uint32_t)strtoul(text, NULL, base);
#endif
}

// A fractional token: the number rule, rounded to a 64-bit integer, low 32 bits.
static uint32_t FractionalHandle(const Token &token) {
    double rounded = nearbyint(NumberOfBytes(token.bytes, token.length));
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return 0;
    return (uint32_t)(uint64_t)(int64_t)rounded;
}

// A token of up to 11 characters: the C runtime's strtoul, after the prefix if any.
static uint32_t ShortHandle(const char *p, const char *end) {
    if (HasRadixPrefix(p, end)) return Unsigned32(p + 2, (int)RadixOfLetter(p[1]));
    return Unsigned32(p, 10);
}

// The radix form of a long token: every byte after the prefix counts as a digit,
// whatever it is, in a 64-bit accumulator that wraps around.
static uint32_t LongRadixHandle(const char *p, const char *end) {
    unsigned base = RadixOfLetter(p[1]);
    uint64_t value = 0;
    for (p += 2; p < end; p++) {
        int code = (signed char)*p;
        int digit = code - 48;
        if (base == 16 && digit > 9) {
            digit = code - 55;
            if (digit > 16) digit = code - 87;
        }
        value = value * base + (uint64_t)(int64_t)digit;
    }
    return (uint32_t)value;
}

// The decimal form of a long token: a 64-bit conversion that saturates to all
// bits set on overflow, whatever the sign, and negates in two's complement.
static uint32_t LongDecimalHandle(const char *p, const char *end) {
    while (p < end && IsCSpace(*p)) p++;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    uint64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; p++) {
        unsigned digit = (unsigned)(*p - '0');
        if (value > (UINT64_MAX - digit) / 10) return 0xFFFFFFFFu;
        value = value * 10 + digit;
    }
    return (uint32_t)(negative ? 0 - value : value);
}

uint32_t HandleToken(FILE *indexFile) {
    Token token = ReadToken(indexFile);
    if (token.fractional) return FractionalHandle(token);
    const char *p = token.bytes, *end = token.bytes + token.length;
    while (p < end && *p == ' ') p++;
    if (p == end) return 0;
    if (token.length <= kShortTokenLimit) return ShortHandle(p, end);
    if (HasRadixPrefix(p, end)) return LongRadixHandle(p, end);
    return LongDecimalHandle(p, end);
}

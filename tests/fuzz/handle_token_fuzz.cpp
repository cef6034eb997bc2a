// Fuzz target for HandleToken: checks that it reads no further than the first token, and that its handle is repeatable and ignores what follows the token.
//
// The input is the index file's bytes, given to HandleToken as a memory stream.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "case_files.h"
#include "text_values.h"

namespace {

const size_t kTokenLimit = 22;     // the most characters a token collects

// Where the first token ends, worked out apart from the code under test: the
// offset of the first byte a reader of that token has no need to consume, and
// whether the end was reached by running out of input (then later bytes could
// have extended the token).
struct TokenEnd {
    size_t offset;
    bool atEndOfInput;
};

TokenEnd ReferenceTokenEnd(const std::string &bytes) {
    size_t i = 0, n = bytes.size(), collected = 0;
    bool quoted = false;
    while (i < n && (bytes[i] == ' ' || bytes[i] == '\t')) i++;
    while (i < n) {
        char c = bytes[i];
        if (c == '\n') return {i + 1, false};
        if (c == '\r') {
            // The LF of a CR LF pair belongs to the line end; a lone CR at the
            // end leaves open whether an LF would have followed.
            if (i + 1 < n) return {bytes[i + 1] == '\n' ? i + 2 : i + 1, false};
            return {i + 1, true};
        }
        if (c == '"' && (quoted || collected == 0)) {
            quoted = !quoted;
            i++;
            continue;
        }
        if (!quoted && (c == ',' || c == ' ' || c == '\t')) return {i + 1, false};
        collected++;
        i++;
        if (collected == kTokenLimit) return {i, false};
    }
    return {n, true};
}

[[noreturn]] void Fail(const std::string &input, const char *property, const std::string &detail) {
    fprintf(stderr, "\nPROPERTY VIOLATED: %s\n  %s\n  input: %s\n", property, detail.c_str(),
            Printable(input).c_str());
    abort();
}

// The handle HandleToken gives for these bytes, and where the stream stood after it.
struct Reading {
    uint32_t handle;
    long position;
    int nextByte;
};

Reading ReadHandle(const std::string &bytes) {
    // A private copy: the stream must not reach past the input's own bytes.
    char *buffer = (char *)malloc(bytes.size() + 1);
    memcpy(buffer, bytes.data(), bytes.size());
    FILE *stream = fmemopen(buffer, bytes.size(), "rb");
    if (stream == nullptr) {
        perror("fmemopen");
        abort();
    }
    Reading reading;
    reading.handle = HandleToken(stream);
    reading.position = ftell(stream);
    reading.nextByte = getc(stream);
    fclose(stream);
    free(buffer);
    return reading;
}

std::string Number(uint64_t value) {
    return std::to_string(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string input((const char *)data, size);
    TokenEnd end = ReferenceTokenEnd(input);

    Reading first = ReadHandle(input);
    int expectedNext = end.offset < input.size() ? (unsigned char)input[end.offset] : EOF;
    if (first.position != (long)end.offset || first.nextByte != expectedNext)
        Fail(input, "only the first token is consumed",
             "stream at " + Number(first.position) + " (next byte " + std::to_string(first.nextByte) +
                 "), token ends at " + Number(end.offset) + " (next byte " + std::to_string(expectedNext) + ")");

    Reading again = ReadHandle(input);
    if (again.handle != first.handle)
        Fail(input, "equal input gives equal handle", Number(first.handle) + " then " + Number(again.handle));

    // Bytes past the token's end must not matter: drop them, or replace them
    // with others (digits, signs, dots, quotes and the input's own bytes changed).
    // Where the input ran out inside the token, more bytes would have extended it.
    if (!end.atEndOfInput) {
        std::string token = input.substr(0, end.offset);
        std::string rest = input.substr(end.offset);
        for (char &c : rest) c = (char)(c ^ 0x11);
        const std::string tails[] = {"", "9876543210.5e3", "\"7,", "-1\r\n", rest};
        for (const std::string &tail : tails) {
            Reading other = ReadHandle(token + tail);
            if (other.handle != first.handle)
                Fail(input, "the handle ignores bytes after the token",
                     Number(first.handle) + " as given, " + Number(other.handle) + " followed by " +
                         Printable(tail));
        }
    }
    return 0;
}

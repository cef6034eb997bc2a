// Reading the case files: quoted texts with C escapes, repeats and joins, then "=>" and the result.
#include "case_files.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>

namespace {

struct Cursor {
    const char *p;
    std::string error;
};

void SkipBlanks(Cursor *c) {
    while (*c->p == ' ' || *c->p == '\t') c->p++;
}

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// "text" with the escapes \\ \" \t \r \n \xHH.
bool ReadQuoted(Cursor *c, std::string *out) {
    if (*c->p != '"') { c->error = "expected a quoted text"; return false; }
    c->p++;
    for (;;) {
        char ch = *c->p++;
        if (ch == 0) { c->error = "unterminated quoted text"; return false; }
        if (ch == '"') return true;
        if (ch != '\\') { out->push_back(ch); continue; }
        ch = *c->p++;
        switch (ch) {
        case '\\': out->push_back('\\'); break;
        case '"': out->push_back('"'); break;
        case 't': out->push_back('\t'); break;
        case 'r': out->push_back('\r'); break;
        case 'n': out->push_back('\n'); break;
        case 'x': {
            int high = HexDigit(c->p[0]), low = high < 0 ? -1 : HexDigit(c->p[1]);
            if (low < 0) { c->error = "\\x needs two hex digits"; return false; }
            out->push_back((char)(high * 16 + low));
            c->p += 2;
            break;
        }
        default: c->error = std::string("unknown escape \\") + ch; return false;
        }
    }
}

// One text: pieces joined by "+", each a quoted text optionally repeated by "*N".
bool ReadText(Cursor *c, std::string *out) {
    for (;;) {
        std::string piece;
        if (!ReadQuoted(c, &piece)) return false;
        long times = 1;
        if (*c->p == '*') {
            char *end;
            times = strtol(c->p + 1, &end, 10);
            if (end == c->p + 1 || times < 0) { c->error = "expected a count after *"; return false; }
            c->p = end;
        }
        for (long i = 0; i < times; i++) out->append(piece);
        if (*c->p != '+') return true;
        c->p++;
    }
}

bool ReadNumber(Cursor *c, uint32_t *out) {
    SkipBlanks(c);
    char *end;
    unsigned long long value = strtoull(c->p, &end, 0);
    if (end == c->p || value > 0xFFFFFFFFull) { c->error = "expected a 32-bit number"; return false; }
    *out = (uint32_t)value;
    c->p = end;
    return true;
}

bool ReadWord(Cursor *c, std::string *out) {
    SkipBlanks(c);
    out->clear();
    while (*c->p && *c->p != ' ' && *c->p != '\t' && *c->p != '"') out->push_back(*c->p++);
    return !out->empty();
}

bool AtEnd(Cursor *c) {
    SkipBlanks(c);
    if (*c->p == 0 || *c->p == '#') return true;
    c->error = std::string("unexpected text: ") + c->p;
    return false;
}

// Calls parse for each line that holds a case, stopping at the first malformed one.
template <typename Parse>
bool ForEachCaseLine(const std::string &path, std::string *error, Parse parse) {
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file) { *error = "cannot open " + path; return false; }
    std::string line;
    for (int number = 1; std::getline(file, line); number++) {
        if (!line.empty() && line[line.size() - 1] == '\r') line.erase(line.size() - 1);
        Cursor c = {line.c_str(), std::string()};
        SkipBlanks(&c);
        if (*c.p == 0 || *c.p == '#') continue;
        if (!parse(&c, number)) {
            *error = path + ":" + std::to_string(number) + ": " + c.error;
            return false;
        }
    }
    return true;
}

bool ReadArrow(Cursor *c) {
    SkipBlanks(c);
    if (c->p[0] != '=' || c->p[1] != '>') { c->error = "expected =>"; return false; }
    c->p += 2;
    return true;
}

}  // namespace

bool ReadTranslationCases(const std::string &path, std::vector<TranslationCase> *cases, std::string *error) {
    return ForEachCaseLine(path, error, [cases](Cursor *c, int line) {
        TranslationCase tc;
        tc.line = line;
        tc.wParam = tc.lParam = 0;
        while (*c->p == '"') {
            std::string argument;
            if (!ReadText(c, &argument)) return false;
            tc.arguments.push_back(argument);
            SkipBlanks(c);
        }
        if (!ReadArrow(c)) return false;
        SkipBlanks(c);
        std::string word;
        if (*c->p == '0') {
            tc.kind = kExpectMessage;
            if (!ReadNumber(c, &tc.wParam) || !ReadNumber(c, &tc.lParam)) return false;
        } else if (ReadWord(c, &word) && word == "about") {
            tc.kind = kExpectAbout;
        } else if (word == "invalid") {
            tc.kind = kExpectInvalid;
            SkipBlanks(c);
            if (!ReadText(c, &tc.invalidText)) return false;
        } else {
            c->error = "expected about, invalid \"...\" or two numbers";
            return false;
        }
        if (!AtEnd(c)) return false;
        cases->push_back(tc);
        return true;
    });
}

bool ReadIndexCases(const std::string &path, std::vector<IndexCase> *cases, std::string *error) {
    return ForEachCaseLine(path, error, [cases](Cursor *c, int line) {
        IndexCase ic;
        ic.line = line;
        ic.textModeOnly = false;
        if (!ReadText(c, &ic.content) || !ReadArrow(c) || !ReadNumber(c, &ic.handle)) return false;
        std::string tag;
        if (ReadWord(c, &tag)) {
            if (tag != "text-mode") { c->error = "unknown tag " + tag; return false; }
            ic.textModeOnly = true;
        }
        if (!AtEnd(c)) return false;
        cases->push_back(ic);
        return true;
    });
}

std::string Printable(const std::string &text) {
    std::string out = "\"";
    size_t shown = text.size() > 60 ? 40 : text.size();
    for (size_t i = 0; i < shown; i++) {
        unsigned char ch = (unsigned char)text[i];
        char escaped[8];
        if (ch == '\t') out += "\\t";
        else if (ch == '\r') out += "\\r";
        else if (ch == '\n') out += "\\n";
        else if (ch == '"' || ch == '\\') { out += '\\'; out += (char)ch; }
        else if (ch < 0x20 || ch >= 0x7F) { snprintf(escaped, sizeof escaped, "\\x%02X", ch); out += escaped; }
        else out += (char)ch;
    }
    out += "\"";
    if (shown < text.size()) out += "...(" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string PrintableArguments(const std::vector<std::string> &arguments) {
    std::string out;
    for (size_t i = 0; i < arguments.size(); i++) out += (i ? " " : "") + Printable(arguments[i]);
    return out.empty() ? "(no arguments)" : out;
}

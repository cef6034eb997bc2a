#!/usr/bin/env python3
"""Writes every statement of the command set from the sender's CommandTable, and checks the test side's own reference against it.

    python3 tools/command_set.py          brings the written parts up to date
    python3 tools/command_set.py --check  changes nothing; names each part that is behind, and exits 1

The one statement of the command set is CommandTable in
translation/command_table.cpp: each word, its code and, for each argument it
reads, the kind, default, scale and destination. From it this script writes
the parts that say the same thing elsewhere, each between a line holding
"BEGIN COMMAND SET" and one holding "END COMMAND SET" (the documents' tables:
from their heading line to the table's end):

    protocol/talvane_command.h      codes, defaults, the comment table, tlv_known_code, tlv_command_name, the flag
    docs/user-guide.md              the table under "## Commands"
    docs/message-layout.md          the table under "## Commands"
    tests/fuzz/translate.dict       the command words
    tests/protocol/protocol_roundtrip_test.cpp   kDefaults, the header's defaults the test holds to the translation

The test side's reference, tests/support/command_reference.h, is written by
hand, apart from the table, and only checked against it: a row missing or
different there is named with the row it should have.
"""
import difflib
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TABLE_FILE = "translation/command_table.cpp"
REFERENCE_FILE = "tests/support/command_reference.h"
REGENERATE = "python3 tools/command_set.py"

KINDS = ("kNumber", "kNumberOrDefault", "kFlag")
DESTINATIONS = ("kValue", "kExtraByte0", "kExtraByte1", "kExtraByte2", "kExtraByte3", "kExtraLow16")
MOST_RULES = 5          # kMostRules in the table's file
LAST_READABLE = 6       # no command reads past argument 6


class TableError(Exception):
    pass


def read(relative):
    with open(os.path.join(ROOT, relative), encoding="utf-8") as f:
        return f.read()


# --- Reading a C initializer -------------------------------------------------

TOKEN = re.compile(r'\s+|//[^\n]*|/\*.*?\*/|(WORD\("[^"\\]*"\)|"[^"\\]*"|[{},]|[A-Za-z_0-9.+-]+)', re.S)


def initializer(text, start, relative):
    """The braced initializer opening at text[start] as nested lists of (token, line) pairs."""
    line = text.count("\n", 0, start) + 1
    stack, at = [[]], start
    while at < len(text):
        match = TOKEN.match(text, at)
        if match is None:
            raise TableError("%s:%d: cannot read %r" % (relative, line, text[at:at + 20]))
        token = match.group(1)
        if token == "{":
            stack.append([])
        elif token == "}":
            done = stack.pop()
            stack[-1].append(done)
            if len(stack) == 1:
                return stack[0][0]
        elif token is not None and token != ",":
            stack[-1].append((token, line))
        line += match.group(0).count("\n")
        at = match.end()
    raise TableError("%s: the initializer opening on line %d does not end" % (relative, line))


def block(relative, opening):
    """The initializer after the first line that holds `opening`."""
    text = read(relative)
    at = text.find(opening)
    if at < 0:
        raise TableError("%s: no line holds %r" % (relative, opening))
    return initializer(text, text.index("{", at + len(opening)), relative)


def number(token, relative):
    text, line = token
    try:
        return int(text.rstrip("uU"), 0)
    except ValueError:
        raise TableError("%s:%d: %r is not a whole number" % (relative, line, text))


def commands():
    """CommandTable's rows: [{word, code, line, rules: [{argument, kind, default, scaled, destination}]}]."""
    rows, words, codes = [], {}, {}
    for item in block(TABLE_FILE, "CommandTable[] = "):
        if not isinstance(item, list) or len(item) != 3 or not isinstance(item[2], list):
            raise TableError("%s: a row is not {WORD(\"...\"), code, {rules}}: %r" % (TABLE_FILE, item))
        (word_token, line), code_token, rule_items = item
        word = re.fullmatch(r'WORD\("([A-Z0-9]+)"\)', word_token)
        if word is None:
            raise TableError("%s:%d: %s is not WORD(\"...\") of capitals and digits" % (TABLE_FILE, line, word_token))
        word = word.group(1)
        code = number(code_token, TABLE_FILE)
        where = "%s:%d: %s" % (TABLE_FILE, line, word)
        if not 0 < code <= 0xFFFF:
            raise TableError("%s: code %d does not fit 16 bits, or is 0 (Windows' own WM_NULL)" % (where, code))
        for seen, what, key in ((words, "word", word), (codes, "code", code)):
            if key in seen:
                raise TableError("%s: the %s is also on line %d" % (where, what, seen[key]))
            seen[key] = line
        rules = []
        for rule in rule_items:
            if not isinstance(rule, list) or len(rule) != 5:
                raise TableError("%s: a rule is not {argument, kind, default, scaled, destination}" % where)
            argument = number(rule[0], TABLE_FILE)
            kind, default, scaled, destination = rule[1][0], float(rule[2][0]), rule[3][0], rule[4][0]
            if kind not in KINDS or destination not in DESTINATIONS or scaled not in ("true", "false"):
                raise TableError("%s: a rule of argument %d names no known kind, scale or destination" % (where, argument))
            rules.append({"argument": argument, "kind": kind, "default": default, "scaled": scaled == "true",
                          "destination": destination})
        check_rules(where, rules)
        rows.append({"word": word, "code": code, "line": line, "rules": rules})
    if not rows:
        raise TableError("%s: CommandTable has no row" % TABLE_FILE)
    return rows


def check_rules(where, rules):
    if len(rules) > MOST_RULES:
        raise TableError("%s: more than %d rules" % (where, MOST_RULES))
    arguments = [rule["argument"] for rule in rules]
    if arguments != sorted(set(arguments)) or any(not 2 <= a <= LAST_READABLE for a in arguments):
        raise TableError("%s: rules must read arguments 2 to %d, each once, in order" % (where, LAST_READABLE))
    destinations = [rule["destination"] for rule in rules]
    if len(set(destinations)) != len(destinations):
        raise TableError("%s: two rules write the same destination" % where)
    if "kExtraLow16" in destinations and {"kExtraByte0", "kExtraByte1"} & set(destinations):
        raise TableError("%s: bits 0-15 of extra and its byte 0 or 1 overlap" % where)
    for rule in rules:
        if rule["kind"] != "kNumberOrDefault" and (rule["default"] != 0 or rule["kind"] == "kFlag" and rule["scaled"]):
            raise TableError("%s: argument %d: only a number with a default has a default; a flag is never scaled"
                             % (where, rule["argument"]))
        if rule["default"] != int(rule["default"]):
            raise TableError("%s: argument %d: a default is a whole number as sent" % (where, rule["argument"]))


# --- What each rule says, in each place's words ----------------------------------

def code_text(code):
    return "0x%04X" % code if code > 0xFF else str(code)


def default_text(rule):
    return str(int(rule["default"]))


def rule_of(row, destination):
    for rule in row["rules"]:
        if rule["destination"] == destination:
            return rule
    return None


def extra_rules(row):
    return [rule for rule in sorted(row["rules"], key=lambda r: DESTINATIONS.index(r["destination"]))
            if rule["destination"] != "kValue"]


def place(destination):
    if destination == "kExtraLow16":
        return "bits 0-15"
    return "byte %s" % destination[-1]


def short_rule(rule, argument_word):
    """The rule as the header and the message layout write it: "arg 2 x10, default 10"."""
    text = "%s %d" % (argument_word, rule["argument"])
    if rule["kind"] == "kFlag":
        return text + (", flag" if argument_word == "argument" else " flag")
    if rule["scaled"]:
        text += " x10"
    if rule["kind"] == "kNumber":
        return text + (", no default (absent:0)" if argument_word == "argument" else ", no default (absent: 0)")
    return text + ", default " + default_text(rule)


def short_extra(row, argument_word):
    parts = ["%s: %s" % (place(rule["destination"]), short_rule(rule, argument_word)) for rule in extra_rules(row)]
    if rule_of(row, "kExtraLow16") is not None:
        parts.append("bits 16-31: 0")
    return parts


def guide_rule(rule):
    """The rule as the user's guide writes it."""
    text = "argument %d" % rule["argument"]
    if rule["kind"] == "kFlag":
        return text + ", a flag (1 or 0)"
    if rule["scaled"]:
        text += " × 10"
    if rule["kind"] == "kNumber":
        return text + " (0 when absent)"
    return text + " (default %s%s)" % (default_text(rule), ", not scaled" if rule["scaled"] and rule["default"] else "")


# --- The written parts -------------------------------------------------------------

def macro_field(rule):
    destination = rule["destination"]
    if destination == "kValue":
        return "VALUE"
    if destination == "kExtraLow16":
        return "FLAG" if rule["kind"] == "kFlag" else "LOW16"
    return "BYTE" + destination[-1]


def default_macro(row, rule):
    return "TLV_%s_DEFAULT_%s" % (row["word"], macro_field(rule))


def flag_codes(rows):
    """The codes whose extra bits 0-15 hold a flag: tlv_decode fills TlvCommand.flag for them."""
    return [row for row in rows if (rule_of(row, "kExtraLow16") or {}).get("kind") == "kFlag"]


def header_parts(rows):
    longest = max(len(row["word"]) for row in rows)
    codes = ["#define TLV_CMD_%s %su" % (row["word"].ljust(longest + 1), code_text(row["code"])) for row in rows]

    defaults = []
    for row in rows:
        for rule in row["rules"]:
            if rule["kind"] == "kNumber":
                note = "argument %d has no default: absent reads as 0" % rule["argument"]
            elif rule["kind"] == "kFlag":
                note = "a flag that was not TRUE"
            elif rule["scaled"] and rule["default"]:
                note = "as sent: a default is never scaled"
            else:
                note = None
            line = "#define %s %s" % (default_macro(row, rule).ljust(32), default_text(rule))
            defaults.append(line.ljust(48) + " /* %s */" % note if note else line)

    table = [" *   code            value (bits 16-31 of wParam)      extra (lParam)"]
    for row in rows:
        value = rule_of(row, "kValue")
        extras = short_extra(row, "argument") or ["0"]
        first = (" *   %s %s" % (code_text(row["code"]), row["word"])).ljust(22)
        first += (short_rule(value, "argument") if value else "0").ljust(34) + extras[0]
        table.append(first)
        table += [" *" + " " * 54 + part for part in extras[1:]]

    known = ["    switch (code) {"]
    known += ["    case TLV_CMD_%s:" % row["word"] for row in rows]
    known += ["        return 1;", "    default:", "        return 0;", "    }"]

    names = ["    switch (code) {"]
    names += ['    case TLV_CMD_%s: return "%s";' % (row["word"], row["word"]) for row in rows]
    names += ['    default: return "?";', "    }"]

    with_flag = flag_codes(rows)
    condition = " || ".join("command->code == TLV_CMD_%s" % row["word"] for row in with_flag) or "0"
    flag = ["    command->flag = (%s)" % condition,
            "        ? TLV_COMMAND_CAST(unsigned int, extra & 0xFFFFu) : 0u;"]
    return {"comment table": table, "codes": codes, "defaults": defaults, "tlv_known_code": known,
            "tlv_command_name": names, "flag": flag}


def guide_table(rows):
    lines = ["| command | arguments (position 2 onward) | what is sent |", "| --- | --- | --- |"]
    for row in rows:
        last = max([rule["argument"] for rule in row["rules"]] or [1])
        kinds = []
        for argument in range(2, last + 1):
            rule = next((r for r in row["rules"] if r["argument"] == argument), None)
            kinds.append("(not read)" if rule is None else "flag" if rule["kind"] == "kFlag" else "number")
        sent = ["code %s" % code_text(row["code"])]
        value = rule_of(row, "kValue")
        if value:
            sent.append("value: " + guide_rule(value))
        sent += ["%s: %s" % (place(rule["destination"]), guide_rule(rule)) for rule in extra_rules(row)]
        lines.append("| `%s` | %s | %s |" % (row["word"], ", ".join(kinds) or "none", "; ".join(sent)))
    return lines


def layout_table(rows):
    lines = ["| code | word | value (wParam 16-31) | extra (lParam) |", "| --- | --- | --- | --- |"]
    for row in rows:
        value = rule_of(row, "kValue")
        lines.append("| %s | %s | %s | %s |" % (code_text(row["code"]), row["word"],
                                               short_rule(value, "arg") if value else "0",
                                               "; ".join(short_extra(row, "arg")) or "0"))
    return lines


def dict_words(rows):
    return ['"%s"' % row["word"] for row in rows]


def defaults_rows(rows):
    lines = []
    for row in rows:
        value = rule_of(row, "kValue")
        byte = ["0"] * 4
        flag = "0"
        for rule in extra_rules(row):
            macro = default_macro(row, rule)
            if rule["destination"] == "kExtraLow16" and rule["kind"] == "kFlag":
                byte[0] = flag = macro
            elif rule["destination"] == "kExtraLow16":
                byte[0], byte[1] = "(%s) & 0xFF" % macro, "((%s) >> 8) & 0xFF" % macro
            else:
                byte[int(rule["destination"][-1])] = macro
        line = "    {TLV_CMD_%s, %s, {%s}, %s}," % (row["word"], default_macro(row, value) if value else "0",
                                                     ", ".join(byte), flag)
        if len(line) > 116:
            at = line.index(", {") + 1
            line = line[:at] + "\n     " + line[at + 1:]
        lines.append(line)
    return lines


# --- Putting the parts in place --------------------------------------------------------

def between_markers(relative, text, parts):
    """The text with each marked part replaced; the markers name their part after "BEGIN COMMAND SET"."""
    out, lines, at = [], text.split("\n"), 0
    found = set()
    while at < len(lines):
        line = lines[at]
        out.append(line)
        begin = re.search(r"BEGIN COMMAND SET: ([A-Za-z_ ]+?)(?: \*/|;|$| \()", line)
        at += 1
        if begin is None:
            continue
        name = begin.group(1)
        if name not in parts:
            raise TableError("%s:%d: no part is called %r" % (relative, at, name))
        end = at
        while end < len(lines) and "END COMMAND SET" not in lines[end]:
            end += 1
        if end == len(lines):
            raise TableError("%s:%d: the part %r has no END COMMAND SET line" % (relative, at, name))
        out += parts[name]
        found.add(name)
        at = end
    missing = sorted(set(parts) - found)
    if missing:
        raise TableError("%s: no BEGIN COMMAND SET line for %s" % (relative, ", ".join(missing)))
    return "\n".join(out)


def table_after_heading(relative, text, table):
    """The text with the Markdown table that starts at table[0] replaced."""
    lines = text.split("\n")
    if table[0] not in lines:
        raise TableError("%s: no table headed %r" % (relative, table[0]))
    start = lines.index(table[0])
    end = start
    while end < len(lines) and lines[end].startswith("|"):
        end += 1
    return "\n".join(lines[:start] + table + lines[end:])


def written_files(rows):
    """Relative path -> (text now, text as it should be)."""
    files = {}
    header = header_parts(rows)
    plan = [
        ("protocol/talvane_command.h", lambda r, t: between_markers(r, t, header)),
        ("docs/user-guide.md", lambda r, t: table_after_heading(r, t, guide_table(rows))),
        ("docs/message-layout.md", lambda r, t: table_after_heading(r, t, layout_table(rows))),
        ("tests/fuzz/translate.dict", lambda r, t: between_markers(r, t, {"words": dict_words(rows)})),
        ("tests/protocol/protocol_roundtrip_test.cpp",
         lambda r, t: between_markers(r, t, {"kDefaults": defaults_rows(rows)})),
    ]
    for relative, write in plan:
        text = read(relative)
        files[relative] = (text, write(relative, text))
    return files


# --- The test side's reference, checked ------------------------------------------------

def reference_row(row):
    """What the test side's reference should say of a row: word, code, positions read, value kind, extra bits."""
    value = rule_of(row, "kValue")
    value_kind = "kNoValue" if value is None else "kFlagValue" if value["kind"] == "kFlag" else "kAnyValue"
    extra = 0
    for rule in extra_rules(row):
        if rule["destination"] == "kExtraLow16":
            extra |= 1 if rule["kind"] == "kFlag" else 0xFFFF
        else:
            extra |= (1 if rule["kind"] == "kFlag" else 0xFF) << (8 * int(rule["destination"][-1]))
    return (row["word"], row["code"], tuple(rule["argument"] for rule in row["rules"]), value_kind, extra)


def reference_text(entry):
    word, code, reads, value_kind, extra = entry
    return '{"%s", %s, {%s}, %s, 0x%08X},' % (word, code_text(code), ", ".join(map(str, reads)), value_kind, extra)


def check_reference(rows):
    """Differences between the test side's reference and the table, each naming the file and line."""
    problems = []
    written = {}
    for item in block(REFERENCE_FILE, "kCommandReference[] = "):
        if not isinstance(item, list) or len(item) != 5 or not isinstance(item[2], list):
            problems.append("%s: a row is not {word, code, {positions}, value kind, extra bits}" % REFERENCE_FILE)
            continue
        word, line = item[0][0].strip('"'), item[0][1]
        try:
            entry = (word, number(item[1], REFERENCE_FILE), tuple(number(t, REFERENCE_FILE) for t in item[2]),
                     item[3][0], number(item[4], REFERENCE_FILE))
        except TableError as error:
            problems.append(str(error))
            continue
        written[word] = (entry, line)
    for row in rows:
        expected = reference_row(row)
        if row["word"] not in written:
            problems.append("%s: no row for %s (%s:%d); work it out from the command's rules, for example\n    %s"
                            % (REFERENCE_FILE, row["word"], TABLE_FILE, row["line"], reference_text(expected)))
        elif written[row["word"]][0] != expected:
            problems.append("%s:%d: the row for %s differs from the table (%s:%d), which gives\n    %s"
                            % (REFERENCE_FILE, written[row["word"]][1], row["word"], TABLE_FILE, row["line"],
                               reference_text(expected)))
    for word, (_, line) in sorted(written.items()):
        if word not in {row["word"] for row in rows}:
            problems.append("%s:%d: %s is in no row of the table (%s)" % (REFERENCE_FILE, line, word, TABLE_FILE))
    order = [word for word in written]
    if not problems and order != [row["word"] for row in rows]:
        problems.append("%s: the rows are not in the table's order (%s)" % (REFERENCE_FILE, TABLE_FILE))
    return problems


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] not in ([], ["--check"]):
        print(__doc__.split("\n\n")[1])
        return 2
    try:
        rows = commands()
        files = written_files(rows)
        problems = check_reference(rows)
    except TableError as error:
        print("command set: %s" % error)
        return 1
    behind = [relative for relative, (now, wanted) in files.items() if now != wanted]
    for relative in behind:
        now, wanted = files[relative]
        if check:
            print("command set: %s is behind %s; run: %s" % (relative, TABLE_FILE, REGENERATE))
            diff = difflib.unified_diff(now.split("\n"), wanted.split("\n"), relative, relative + " (made)",
                                        n=0, lineterm="")
            for line in list(diff)[:24]:
                print("    " + line)
        else:
            with open(os.path.join(ROOT, relative), "w", encoding="utf-8", newline="\n") as f:
                f.write(wanted)
            print("command set: wrote %s" % relative)
    for problem in problems:
        print("command set: %s" % problem)
    if check:
        if not behind and not problems:
            print("command set: %d commands; every written part is current and %s agrees"
                  % (len(rows), REFERENCE_FILE))
        return 1 if behind or problems else 0
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

"""Generates the mutants of a C or C++ source file from its syntax tree, as parsed by clang (python3-clang).

Each mutant is one change of the source text at an exact byte range that
clang gives for a syntax node or token: an operator, a literal, a condition,
a statement, a return value, or two arguments of a call. The kinds of change
are the table OPERATORS below. A file is parsed once for each target that
compiles it (a line inside #if may be compiled by one target only); each
mutant records the targets whose syntax tree holds it.
"""
import ast
import glob
import os
import re

import clang.cindex as ci

K = ci.CursorKind

# Operator replacements, by the kind of mutant they make.
BINARY = {
    "relational": {"<": ["<=", ">="], "<=": ["<", ">"], ">": [">=", "<="], ">=": [">", "<"],
                   "==": ["!="], "!=": ["=="]},
    "arithmetic": {"+": ["-"], "-": ["+"], "*": ["/"], "/": ["*"], "%": ["*"],
                   "&": ["|"], "|": ["&"], "^": ["|"], "<<": [">>"], ">>": ["<<"],
                   "+=": ["-="], "-=": ["+="], "*=": ["/="], "/=": ["*="], "&=": ["|="], "|=": ["&="]},
    "logical": {"&&": ["||"], "||": ["&&"]},
}
UNARY = {"++": "--", "--": "++"}

# The table of mutant kinds: name, and what it says about the change.
OPERATORS = [
    ("relational", "a relational operator replaced by its boundary or its negation"),
    ("arithmetic", "an arithmetic or bitwise operator replaced, ++ and -- swapped, a unary minus removed"),
    ("logical", "&& and || swapped"),
    ("negated condition", "the condition of an if, while, do, for or ?: negated; a ! removed"),
    ("constant", "an integer, character or floating constant plus 1, minus 1, or 0; true and false swapped"),
    ("deleted statement", "an expression statement (a call, an assignment, an increment) removed"),
    ("return value", "a returned value replaced: 0 (or 1), false for true, a null pointer"),
    ("swapped arguments", "two neighbouring arguments of the same type swapped in a call"),
]

# Parse targets: the Linux host, 32-bit Linux, and the two Windows targets.
TARGETS = {
    "host": "x86_64-linux-gnu",
    "linux-i686": "i686-linux-gnu",
    "windows-i686": "i686-w64-mingw32",
    "windows-x86_64": "x86_64-w64-mingw32",
}
# How each kind of source is parsed: the program's C++, and the player's publisher as C89, as the
# test programs that run it compile it.
LANGUAGE = {".cpp": ["-x", "c++", "-std=c++17"], ".c": ["-x", "c", "-std=c90"]}
LIBCLANG = sorted(glob.glob("/usr/lib/llvm-*/lib/libclang-*.so.1"))


def load_clang():
    if not ci.Config.loaded:
        ci.Config.set_library_file(LIBCLANG[-1])
    return sorted(glob.glob(os.path.join(os.path.dirname(LIBCLANG[-1]), "clang", "*")))[-1]


class Mutant:
    def __init__(self, path, start, end, replacement, kind, original):
        self.path, self.start, self.end = path, start, end
        self.replacement, self.kind, self.original = replacement, kind, original
        self.targets = set()
        self.line = 0

    def key(self):
        return (self.path, self.start, self.end, self.replacement)

    def change(self):
        show = lambda text: re.sub(r"\s+", " ", text)[:60]
        return "%s: %s -> %s" % (self.kind, show(self.original), show(self.replacement) or "(nothing)")

    def apply(self, source):
        return source[:self.start] + self.replacement.encode() + source[self.end:]


def integer_value(text):
    match = re.fullmatch(r"(0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)([uUlL]*)", text)
    if not match:
        return None, ""
    digits, suffix = match.groups()
    return int(digits, 0) if not re.fullmatch(r"0[0-7]+", digits) else int(digits, 8), suffix


class Generator:
    def __init__(self, path, source):
        self.path, self.source = path, source
        self.found = {}

    def text(self, start, end):
        return self.source[start:end].decode("utf-8", "replace")

    def add(self, start, end, replacement, kind, target, expect=None):
        original = self.text(start, end)
        if expect is not None and original != expect:
            return    # the node comes from a macro, or its range is not where it seems
        mutant = Mutant(self.path, start, end, replacement, kind, original)
        self.found.setdefault(mutant.key(), mutant).targets.add(target)

    def mine(self, cursor):
        location = cursor.extent.start
        return location.file is not None and os.path.samefile(location.file.name, self.path)

    def walk(self, cursor, target):
        # Only this file's own nodes: the headers' are never mutated, nor walked.
        for child in cursor.get_children():
            if self.mine(child):
                self.visit(child, cursor, target)
                self.walk(child, target)

    def visit(self, c, parent, target):
        start, end = c.extent.start.offset, c.extent.end.offset
        kind = c.kind
        children = list(c.get_children())
        if kind in (K.BINARY_OPERATOR, K.COMPOUND_ASSIGNMENT_OPERATOR) and len(children) == 2:
            after = children[0].extent.end.offset
            for token in c.get_tokens():
                if token.extent.start.offset >= after:
                    spelling = token.spelling
                    for name, table in BINARY.items():
                        for replacement in table.get(spelling, []):
                            self.add(token.extent.start.offset, token.extent.end.offset, replacement, name,
                                     target, spelling)
                    break
        elif kind == K.UNARY_OPERATOR and children:
            tokens = list(c.get_tokens())
            if not tokens:
                return
            prefix = tokens[0].extent.start.offset == start
            token = tokens[0] if prefix and tokens[0].extent.end.offset <= children[0].extent.start.offset else tokens[-1]
            spelling = token.spelling
            if spelling in UNARY:
                self.add(token.extent.start.offset, token.extent.end.offset, UNARY[spelling], "arithmetic", target, spelling)
            elif spelling == "-" and token is tokens[0]:
                self.add(token.extent.start.offset, token.extent.end.offset, "", "arithmetic", target, spelling)
            elif spelling == "!" and token is tokens[0]:
                self.add(token.extent.start.offset, token.extent.end.offset, "", "negated condition", target, spelling)
        elif kind == K.INTEGER_LITERAL:
            text = self.text(start, end)
            value, suffix = integer_value(text)
            if value is not None:
                for new in sorted({value + 1, value - 1, 0} - {value}):
                    if new >= 0:
                        self.add(start, end, "%d%s" % (new, suffix), "constant", target, text)
        elif kind == K.CHARACTER_LITERAL:
            text = self.text(start, end)
            try:    # plain characters and the simple escapes, which C and Python write alike
                value = ord(ast.literal_eval(text)) if re.fullmatch(r"'(\\?.)'", text) else None
            except (ValueError, SyntaxError, TypeError):
                value = None
            if value is not None:
                for new in sorted({value + 1, value - 1, 0} - {value}):
                    if 0 <= new < 128:
                        self.add(start, end, "((char)%d)" % new, "constant", target, text)
        elif kind == K.FLOATING_LITERAL:
            text = self.text(start, end)
            if re.fullmatch(r"[0-9.eE+-]+", text):
                value = float(text)
                for new in ("%r" % (value + 1), "%r" % (value - 1), "0.0"):
                    if float(new) != value:
                        self.add(start, end, new, "constant", target, text)
        elif kind == K.CXX_BOOL_LITERAL_EXPR:
            text = self.text(start, end)
            if text in ("true", "false"):
                self.add(start, end, "false" if text == "true" else "true", "constant", target, text)
        elif kind == K.RETURN_STMT and children:
            self.return_value(children[0], target)

        # Conditions.
        if kind in (K.IF_STMT, K.WHILE_STMT, K.CONDITIONAL_OPERATOR) and children:
            self.negate(children[0], target)
        elif kind == K.DO_STMT and len(children) == 2:
            self.negate(children[1], target)
        elif kind == K.FOR_STMT:
            self.for_condition(c, target)

        # Statements: an expression directly in a block or as the branch of an if.
        if parent is not None and parent.kind in (K.COMPOUND_STMT, K.IF_STMT):
            is_branch = parent.kind == K.COMPOUND_STMT or list(parent.get_children())[0] != c
            if is_branch and kind in (K.CALL_EXPR, K.COMPOUND_ASSIGNMENT_OPERATOR, K.UNARY_OPERATOR) or \
                    is_branch and kind == K.BINARY_OPERATOR and self.assignment(c):
                self.add(start, end, "(void)0", "deleted statement", target)
        if kind == K.CALL_EXPR:
            self.swap_arguments(c, target)

    def assignment(self, c):
        children = list(c.get_children())
        for token in c.get_tokens():
            if token.extent.start.offset >= children[0].extent.end.offset:
                return token.spelling == "="
        return False

    def negate(self, condition, target):
        start, end = condition.extent.start.offset, condition.extent.end.offset
        if condition.kind == K.VAR_DECL or end <= start:
            return
        self.add(start, end, "!(%s)" % self.text(start, end), "negated condition", target)

    def for_condition(self, c, target):
        tokens = list(c.get_tokens())
        depth, semicolons = 0, []
        for token in tokens:
            if token.spelling == "(":
                depth += 1
            elif token.spelling == ")":
                depth -= 1
                if depth == 0:
                    break
            elif token.spelling == ";" and depth == 1:
                semicolons.append(token)
        if len(semicolons) == 2:
            start, end = semicolons[0].extent.end.offset, semicolons[1].extent.start.offset
            condition = self.text(start, end).strip()
            if condition:
                start = self.source.index(condition.encode(), start)
                self.add(start, start + len(condition.encode()), "!(%s)" % condition, "negated condition", target)

    def return_value(self, value, target):
        start, end = value.extent.start.offset, value.extent.end.offset
        text = self.text(start, end)
        canonical = value.type.get_canonical().kind
        T = ci.TypeKind
        if canonical == T.BOOL:
            self.add(start, end, "!(%s)" % text, "return value", target)
        elif canonical in (T.INT, T.UINT, T.LONG, T.ULONG, T.SHORT, T.USHORT, T.CHAR_S, T.SCHAR, T.UCHAR,
                           T.LONGLONG, T.ULONGLONG, T.ENUM, T.DOUBLE, T.FLOAT):
            self.add(start, end, "1" if text.strip() in ("0", "0u", "0.0") else "0", "return value", target)
        elif canonical == T.POINTER and text.strip() not in ("NULL", "nullptr", "0"):
            self.add(start, end, "NULL", "return value", target)

    def swap_arguments(self, c, target):
        arguments = list(c.get_arguments())
        for first, second in zip(arguments, arguments[1:]):
            a = (first.extent.start.offset, first.extent.end.offset)
            b = (second.extent.start.offset, second.extent.end.offset)
            if not (a[0] < a[1] <= b[0] < b[1]) or not self.mine(first) or not self.mine(second):
                continue
            if first.type.get_canonical().spelling != second.type.get_canonical().spelling:
                continue
            ta, tb = self.text(*a), self.text(*b)
            if ta == tb:
                continue
            middle = self.text(a[1], b[0])
            self.add(a[0], b[1], tb + middle + ta, "swapped arguments", target)


def generate(path, targets, include_dirs):
    """The mutants of PATH: a list of Mutant, each with the targets that compile it, sorted by place."""
    resource_dir = load_clang()
    with open(path, "rb") as f:
        source = f.read()
    generator = Generator(path, source)
    index = ci.Index.create()
    for target in targets:
        args = LANGUAGE[os.path.splitext(path)[1]] + ["--target=" + TARGETS[target], "-resource-dir", resource_dir]
        args += ["-I" + folder for folder in include_dirs]
        unit = index.parse(path, args=args)
        errors = [str(d) for d in unit.diagnostics if d.severity >= ci.Diagnostic.Error]
        if errors:
            raise RuntimeError("%s does not parse for %s: %s" % (path, target, errors[0]))
        generator.walk(unit.cursor, target)
    mutants = sorted(generator.found.values(), key=lambda m: (m.start, m.end, m.replacement))
    for mutant in mutants:
        mutant.line = source.count(b"\n", 0, mutant.start) + 1
    return mutants

#!/usr/bin/env python3
"""Number conversions that follow the process locale, kept out of the programs and libraries.

Qt sets the C library's locale from the environment, and a library cannot know what its host
set: under a German or French locale printf("%f") writes "1,5" and strtod("1.5") stops at the
point. Every number that crosses a wire, a file or a library boundary is therefore written and
read with the helpers of platform/os/numbers.h and scan_c.h. This check lists each call in the
sources that would take the locale:
  - strtod, strtof, strtold, atof, std::stod, std::stof, std::stold;
  - a scanf-family call whose format has a floating-point conversion, or whose format is not
    a literal (scan_c reads in the "C" locale);
  - the same of a printf-family call (snprintf_c and format_c write in the "C" locale).
A format named by a macro that the sources define as a literal counts as that literal. A call
that takes the locale on purpose (a test that shows the locale in effect) carries the comment
"locale on purpose" on its first line.
Exits 1 and prints each hit (file and line). With --self-test it plants each form in a scratch
tree and checks that every one is caught and that the near misses pass.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # no cache folder in the source tree
import source_check  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
# Benchmarks print their own figures and read only their own output. The tests are held to
# the rule too: an expected text made in the process locale fails under a German one.
# The helpers themselves are where the locale is set aside.
SKIP_TOP = ("bench/",)
ON_PURPOSE = "locale on purpose"
HELPERS = {"platform/os/numbers.cpp", "platform/os/scan_c.cpp"}

READS = re.compile(r"(?<![\w:.>])(?:std::)?(strtod|strtof|strtold|atof|stod|stof|stold)\s*\(")
FORMATTED = re.compile(r"(?<![\w:.>])(?:std::)?(printf|fprintf|sprintf|snprintf|vprintf|vfprintf|vsprintf|vsnprintf|"
                       r"dprintf|asprintf|sscanf|vsscanf|fscanf|vfscanf|scanf|vscanf)\s*\(")
DEFINE = re.compile(r'^\s*#\s*define\s+([A-Z_][A-Z0-9_]*)\s+((?:"(?:[^"\\\n]|\\.)*"\s*)+)$', re.M)
FLOAT_CONVERSION = re.compile(r"%[-+ #0']*(?:\*|[0-9]+)?(?:\.(?:\*|[0-9]*))?(?:l|L|ll|h|hh)?[fFeEgGaA]")
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')
# The format argument's position in each printf-family call (0-based).
FORMAT_AT = {"printf": 0, "vprintf": 0, "fprintf": 1, "vfprintf": 1, "dprintf": 1, "sprintf": 1, "vsprintf": 1,
             "asprintf": 1, "snprintf": 2, "vsnprintf": 2,
             "scanf": 0, "vscanf": 0, "sscanf": 1, "vsscanf": 1, "fscanf": 1, "vfscanf": 1}


TOKEN = re.compile(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'|//[^\n]*|/\*.*?(?:\*/|\Z)', re.S)


def strip_comments(text):
    """Comments become blanks of the same length, so offsets and line numbers hold."""
    def blank(m):
        t = m.group(0)
        return re.sub(r"[^\n]", " ", t) if t.startswith("/") else t
    return TOKEN.sub(blank, text)


def arguments(text, open_paren):
    """The top-level arguments of the call whose '(' is at open_paren."""
    args, depth, start, i = [], 0, open_paren + 1, open_paren
    while i < len(text):
        c = text[i]
        if c == '"' or c == "'":
            m = re.compile(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'').match(text, i)
            i = m.end() if m else i + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(text[start:i].strip())
                return args
        elif c == "," and depth == 1:
            args.append(text[start:i].strip())
            start = i + 1
        i += 1
    return args


def is_literal(arg):
    """A string literal, or literals joined by adjacency (and macros of the system's own names)."""
    rest = STRING.sub("", arg).strip()
    return STRING.search(arg) is not None and rest == ""


def mask_literals(code):
    """String and character literals emptied to blanks, so a name inside one is not a call."""
    return re.sub(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'',
                  lambda m: m.group(0)[0] + " " * (len(m.group(0)) - 2) + m.group(0)[-1], code)


def file_hits(rel, text, macros):
    code = strip_comments(text)
    masked = mask_literals(code)
    result = []

    lines = text.split("\n")

    def hit(at, what):
        line = code.count("\n", 0, at) + 1
        if ON_PURPOSE not in lines[line - 1]:
            result.append(f"{rel}:{line}: {what}")

    for m in READS.finditer(masked):
        hit(m.start(), f"{m.group(1)} reads in the process locale: use parse_double or strtod_c")
    for m in FORMATTED.finditer(masked):
        name = m.group(1)
        helper = "scan_c" if "scanf" in name else "snprintf_c or format_c"
        args = arguments(code, m.end() - 1)
        at = FORMAT_AT[name]
        if len(args) <= at:
            continue  # a declaration or something that only shares the name
        fmt = macros.get(args[at], args[at])
        if not is_literal(fmt):
            hit(m.start(), f"{name} with a format that is not a literal: use {helper}")
        elif FLOAT_CONVERSION.search("".join(s[1:-1] for s in STRING.findall(fmt)).replace("%%", "")):
            hit(m.start(), f"{name} takes a number in the process locale: use {helper}")
    return result


def files(root):
    return [n for n in source_check.repo_files(root)
            if n.endswith(SOURCES) and not n.startswith(SKIP_TOP) and n not in HELPERS and not n.startswith("build")]


def hits(root):
    texts = {}
    for rel in files(root):
        try:
            with open(os.path.join(root, rel), encoding="latin-1") as f:
                texts[rel] = f.read()
        except OSError:
            continue
    macros = {}
    for text in texts.values():
        for m in DEFINE.finditer(strip_comments(text)):
            macros[m.group(1)] = m.group(2).strip()
    result = []
    for rel, text in texts.items():
        result += file_hits(rel, text, macros)
    return result


def self_test():
    planted = {
        "a.cpp": 'float f = std::strtof(s, &end);\n',
        "b.cpp": 'double d = atof(s);\n',
        "c.cpp": 'std::sscanf(s, "%d=%lf", &i, &d);\n',
        "d.cpp": 'std::snprintf(buf, sizeof buf,\n              "%s=%6.2f", a, v);\n',
        "e.cpp": 'snprintf(buf, n, fmt, v);\n',
        "f.cpp": 'std::fprintf(f, "t=%" "g", v);\n',
        "g.cpp": 'auto x = std::stod(text);\n',
        "h.cpp": 'std::printf("%.*e", 3, v);\n',
        "j.cpp": '#define NAME_FORMAT "%s=%g"\nstd::snprintf(b, n, NAME_FORMAT, s, v);\n',
        "k.cpp": 'sscanf(text, format, &v);\n',
    }
    clean = {
        "i.cpp": ('std::snprintf(buf, sizeof buf, "%d %s %x %%f", 1, s, 2);\n'
                  '// strtod(s) and printf("%f") in a comment\n'
                  'platform::snprintf_c(buf, n, "%f", v);\n'
                  'float v = strtof_c(s, &end);\n'
                  'auto s = "sscanf(x)";\n'
                  'int my_atof(const char*);\n'
                  'scan_c(s, "%f", &v);\n'
                  'std::sscanf(s, "%d %llu %c %[^;]", &i, &u, &c, t);\n'
                  '#define BASE_FORMAT "%s.%08lX"\nstd::snprintf(b, n, BASE_FORMAT, s, 7ul);\n'
                  'std::snprintf(raw, sizeof raw, "%.1f", 1.5); // the locale on purpose\n'),
    }
    return source_check.self_test(hits, planted, clean)


if __name__ == "__main__":
    sys.exit(source_check.main(ROOT, hits, self_test))

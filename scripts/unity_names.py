#!/usr/bin/env python3
"""Functions of one name that two files of one test program both define.

A test program's files are compiled a few at a time in one unit (see zm_add_test), so
two files that each define a helper of the same name in their own anonymous namespace
meet. A second definition of the same signature fails to compile; a function of the same
name with other parameters does not: it overloads the first, and a call can silently
reach the other file's helper. This check lists every such name, per program.

Usage: unity_names.py BUILD_DIR   (exits 1 when a name is defined in two files)
"""
import collections
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UNIT = re.compile(r"^(.+)_unit_\d+\.cpp$")
INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)
# Functions defined at the start of a line. (A second constant, type or alias of one name
# in one namespace does not compile, or names the same thing: the compiler finds those.)
FUNCTION = re.compile(r"^(?!return\b|else\b|TEST)[A-Za-z_][\w:<>,*& ]*?[\s*&]([a-z_]\w*)\([^;]*\)\s*(?:const\s*)?\{", re.M)


def names(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    return {m.group(1) for m in FUNCTION.finditer(text)}


def programs(build_dir):
    files = collections.defaultdict(list)
    for folder, _, entries in os.walk(build_dir):
        for entry in entries:
            m = UNIT.match(entry)
            if not m:
                continue
            with open(os.path.join(folder, entry), encoding="utf-8") as f:
                files[m.group(1)] += INCLUDE.findall(f.read())
    return files


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    problems = 0
    for program, sources in sorted(programs(sys.argv[1]).items()):
        where = collections.defaultdict(list)
        for source in sources:
            for name in names(os.path.join(ROOT, source)):
                where[name].append(source)
        for name, places in sorted(where.items()):
            if len(places) > 1:
                problems += 1
                print(f"{program}: '{name}' is defined in {', '.join(places)}")
    print(f"{problems} name(s) defined in more than one file of a program")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

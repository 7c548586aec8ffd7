#!/usr/bin/env python3
"""Words the repository keeps out of its sources, tests, comments, file names and documents.

The project's own texts say what the system does; they never point into the documents it
was built from. Exits 1 and prints each hit (file and line) when one of the words is found.
With --self-test it plants each word in a scratch tree and checks that every one is caught.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # no cache folder in the source tree
import source_check  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Spelled in pieces, so this file does not find itself.
WORDS = [
    re.compile(r"\b" + "Part" + r" [0-9]+\.[0-9]+"),
    re.compile(r"\b" + "piece" + r"-0"),
    re.compile(r"\b" + "specifi" + r"cations?\b", re.I),
]


def hits(root):
    result = []
    for rel in source_check.repo_files(root):
        if any(w.search(rel) for w in WORDS):
            result.append(f"{rel}: the file name")
        path = os.path.join(root, rel)
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            continue
        if b"\0" in data:
            continue  # pictures and other binary files
        for number, line in enumerate(data.decode("utf-8", "replace").splitlines(), 1):
            if any(w.search(line) for w in WORDS):
                result.append(f"{rel}:{number}: {line.strip()}")
    return result


def self_test():
    planted = {
        "a.cpp": "// see " + "Part" + " 13.110 for the rule\n",
        "b.md": "Built from the " + "Specifi" + "cation.\n",
        "c/" + "piece" + "-01.txt": "x\n",
        "d.h": "int x; // " + "specifi" + "cation\n",
    }
    # Near misses that must pass: the words inside others, or without their number.
    clean = {"e.cpp": "// " + "Part" + "s of the sheet; a " + "part" + " 1.5 wide; " + "specif" + "ied; a" + "piece" + "-0\n"}
    return source_check.self_test(hits, planted, clean)


if __name__ == "__main__":
    sys.exit(source_check.main(ROOT, hits, self_test))

#!/usr/bin/env python3
"""Words the repository keeps out of its sources, tests, comments, file names and documents.

The project's own texts say what the system does; they never point into the documents it
was built from. Exits 1 and prints each hit (file and line) when one of the words is found.
With --self-test it plants each word in a scratch tree and checks that every one is caught.
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = {".git", "node_modules"}
# Spelled in pieces, so this file does not find itself.
WORDS = [
    re.compile(r"\b" + "Part" + r" [0-9]+\.[0-9]+"),
    re.compile(r"\b" + "piece" + r"-0"),
    re.compile(r"\b" + "specifi" + r"cations?\b", re.I),
]


def files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-co", "--exclude-standard", "-z"],
                             capture_output=True, check=True).stdout
        return [f for f in out.decode("utf-8", "replace").split("\0") if f]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, dirs, names in os.walk(root):
            dirs[:] = [d for d in dirs if d not in SKIP and not d.startswith("build")]
            found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
        return found


def hits(root):
    result = []
    for rel in files(root):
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
    with tempfile.TemporaryDirectory() as root:
        for rel, text in {**planted, **clean}.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        found = hits(root)
        missed = [rel for rel in planted if not any(h.startswith(rel) for h in found)]
        wrong = [h for h in found if h.startswith("e.cpp")]
        for rel in missed:
            print(f"not caught: {rel}")
        for h in wrong:
            print(f"caught wrongly: {h}")
        return 1 if missed or wrong else 0


def main():
    if "--self-test" in sys.argv[1:]:
        return self_test()
    found = hits(ROOT)
    for h in found:
        print(h)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

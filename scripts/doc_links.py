#!/usr/bin/env python3
"""Checks that every relative link in the README and the documents under docs/ resolves:
the file exists, and a #fragment names a heading of the file it points to."""
import re
import sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent
link = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def anchors(path):
    """GitHub-style heading anchors: lower case, punctuation dropped, blanks to hyphens."""
    found = set()
    in_code = False
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("```"):
            in_code = not in_code
        if in_code or not line.startswith("#"):
            continue
        text = line.lstrip("#").strip().lower()
        text = re.sub(r"[^\w\- ]", "", text)
        found.add(text.replace(" ", "-"))
    return found


def main():
    problems = []
    files = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    for doc in files:
        for target in link.findall(doc.read_text(encoding="utf-8")):
            if re.match(r"[a-z]+:", target):
                continue  # an address outside the project
            name, _, fragment = target.partition("#")
            dest = (doc.parent / name).resolve() if name else doc
            if not dest.exists():
                problems.append(f"{doc.relative_to(root)}: {target}: no such file")
            elif fragment and dest.suffix == ".md" and fragment not in anchors(dest):
                problems.append(f"{doc.relative_to(root)}: {target}: no such heading")
    for p in problems:
        print(p)
    print(f"{len(files)} documents, {len(problems)} broken links")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

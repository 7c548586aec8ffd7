#!/usr/bin/env python3
"""Every block-server library links every block unit its catalogue names.

The catalogues reach the units through weak references: a unit left out of a library's
link leaves its entries null without a link error, and the library answers for a block it
cannot compute. Each library given must exist and hold no unresolved weak name of the
block units' namespace.

usage: block_entries.py NM LIBRARY...
"""
import subprocess
import sys


def unresolved(nm: str, library: str) -> list[str]:
    out = subprocess.run([nm, "-C", library], check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        parts = line.split(maxsplit=2)
        # Undefined symbols have no address: "w name" (weak) or "U name".
        if len(parts) >= 2 and parts[0] in ("w", "U", "v") and parts[1].startswith("zm::blocks::"):
            names.append(line.split(maxsplit=1)[1])
    return names


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    nm, libraries = sys.argv[1], sys.argv[2:]
    failed = 0
    for library in libraries:
        try:
            names = unresolved(nm, library)
        except (OSError, subprocess.CalledProcessError) as e:
            print(f"{library}: cannot list its symbols ({e})")
            failed += 1
            continue
        if names:
            failed += 1
            print(f"{library}: {len(names)} unresolved block entries")
            for name in names:
                print(f"  {name}")
    print(f"{len(libraries) - failed} of {len(libraries)} libraries link all their block units")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Folder graph of the sources' own includes (#include "..."), and the rules it must keep.

Prints each cycle between folders and each include that crosses a forbidden boundary;
exits 1 when there is one. With --edges it also prints every edge between folders.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP = {".git", "build", "build-asan", "node_modules"}
SOURCES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# A folder under the first may not include a folder under any of the others.
FORBIDDEN = [
    # The tool's string tables are its own: the lookup in platform/ui is handed them.
    ("platform", ("drivers", "tool", "simulator", "device", "resources")),
    ("tool/sheet", ("tool/shell", "tool/app")),
    ("tool/shell", ("tool/app",)),
    ("tool/terminals", ("tool/sheet", "tool/shell", "tool/app")),
    ("tool/settings", ("tool/sheet", "tool/shell", "tool/app")),
    ("tool/online", ("tool/sheet", "tool/shell", "tool/app", "tool/settings")),
    # The trend program's server and command 545 reach the device link through the shell.
    ("tool/trend", ("tool/sheet", "tool/shell", "tool/app", "tool/settings", "tool/online")),
    # The display is built on the core (its state); the core never calls the display.
    ("blockserver/core", ("blockserver/display",)),
    # The device-library server knows block servers only through the binding.
    ("devlibserver", ("blockserver/core", "blockserver/display", "device", "tool", "drivers", "simulator")),
    # The dialog library knows the tool and the block servers only through their interfaces.
    ("paramdialog", ("tool", "blockserver", "device", "drivers", "simulator")),
    # The parameter grid knows only the operating-system layer.
    ("platform/grid", ("include", "platform/ui", "platform/draw", "platform/ipc", "paramdialog", "devlibserver")),
    # The display's graphics kit stands alone: nothing above platform/.
    # Conversations and single-instance names stand on the operating-system basics alone, no Qt.
    ("platform/dde", ("platform/ui", "platform/draw", "platform/embgfx", "platform/ipc", "platform/fieldbus",
                      "include")),
    ("platform/embgfx", ("include", "blockserver", "drivers", "tool", "simulator", "device",
                         "resources", "tools", "langselect", "tests")),
    # The trend program reaches the device only through the drivers' exported headers and
    # the engineering tool only over its conversation.
    ("trend", ("tool", "blockserver", "device", "drivers", "simulator", "devlibserver", "paramdialog")),
    ("trend/core", ("trend/app",)),
]


def under(folder, top):
    return folder == top or folder.startswith(top + "/")


def graph():
    edges = {}
    for dirpath, dirnames, filenames in os.walk(ROOT):
        dirnames[:] = [d for d in dirnames if d not in SKIP and not d.startswith("build")]
        for name in filenames:
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(dirpath, name)
            here = os.path.relpath(dirpath, ROOT)
            with open(path, encoding="latin-1") as f:
                text = f.read()
            for inc in INCLUDE.findall(text):
                if os.path.exists(os.path.join(ROOT, inc)):
                    target = os.path.dirname(inc)
                elif os.path.exists(os.path.join(dirpath, inc)):
                    target = os.path.relpath(os.path.dirname(os.path.join(dirpath, inc)), ROOT)
                else:
                    continue  # generated or system header
                target = os.path.normpath(target)
                if target != here:
                    edges.setdefault(here, {}).setdefault(target, []).append(
                        os.path.relpath(path, ROOT) + " -> " + inc)
    return edges


def cycles(edges):
    # Tarjan's strongly connected components; each component of two or more is a cycle.
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges.get(v, {}):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in list(edges):
        if v not in index:
            visit(v)
    return out


def main():
    edges = graph()
    bad = 0
    if "--edges" in sys.argv:
        for a in sorted(edges):
            print(a + ": " + ", ".join(sorted(edges[a])))
    for comp in cycles(edges):
        bad += 1
        print("cycle: " + " <-> ".join(comp))
        for a in comp:
            for b in comp:
                for line in edges.get(a, {}).get(b, [])[:3]:
                    print("    " + line)
    for top, others in FORBIDDEN:
        for a in sorted(edges):
            if not under(a, top):
                continue
            for b, lines in sorted(edges[a].items()):
                if any(under(b, o) for o in others) and not under(b, top):
                    bad += 1
                    print("boundary: %s includes %s" % (a, b))
                    for line in lines[:3]:
                        print("    " + line)
    print("include graph: %d folders, %d problems" % (len(edges), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

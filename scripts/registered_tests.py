#!/usr/bin/env python3
"""Tests that are built but that no CTest entry runs.

Most test programs are one CTest entry, or a few that share its tests out (GoogleTest's
shards); the longest ones (the roads) are registered test by test, each entry naming its
tests with --gtest_filter. A test added to such a program and not to its list would be
built, pass when run by hand, and never run in CI. This check reads every entry of the
build (ctest --show-only=json-v1) and every test program the build makes (the list
zm_guarded_test_program writes), lists the tests of each program that no entry runs
whole (--gtest_list_tests), works out which of them each entry runs, as GoogleTest does
(the filter, the shard), and names every test that none runs, and every program that no
entry runs at all. Tests marked DISABLED_ are not run by anyone and are left out.

Usage: registered_tests.py BUILD_DIR CTEST PROGRAM_LIST   (exits 1 when a test is left out)
       registered_tests.py --self-test
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys

ALL = "*"


class Entry:
    """What one CTest entry runs of a program: a filter and a shard (total 0: not sharded)."""

    def __init__(self, name, filter_text=ALL, total=0, index=0):
        self.name = name
        self.filter_text = filter_text
        self.total = total
        self.index = index


def pattern(text):
    """A GoogleTest filter pattern (* and ? only) as a regular expression."""
    return re.compile("".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in text) + r"\Z")


def matcher(filter_text):
    """A function telling whether a test's full name passes the filter, as GoogleTest reads it:
    positive patterns, then after a '-' the negative ones, each list split at ':'."""
    positive, _, negative = filter_text.partition("-")
    take = [pattern(p) for p in (positive or ALL).split(":") if p] or [pattern(ALL)]
    drop = [pattern(p) for p in negative.split(":") if p]
    return lambda name: any(p.match(name) for p in take) and not any(p.match(name) for p in drop)


def disabled(name):
    suite, _, test = name.partition(".")
    return suite.startswith("DISABLED_") or "/DISABLED_" in suite or test.startswith("DISABLED_")


def runs(entry, tests):
    """The tests an entry runs, in GoogleTest's way: the runnable ones that pass the filter,
    counted in order, and of those every total-th from the shard's index."""
    passes = matcher(entry.filter_text)
    chosen = set()
    runnable = 0
    for name in tests:
        if disabled(name) or not passes(name):
            continue
        if entry.total <= 1 or runnable % entry.total == entry.index:
            chosen.add(name)
        runnable += 1
    return chosen


def runs_whole(entries):
    """True when the entries run every test without a listing: one entry without a filter
    and shard, or every shard of a shared out run without a filter."""
    shards = {}
    for e in entries:
        if e.filter_text == ALL:
            if e.total <= 1:
                return True
            shards.setdefault(e.total, set()).add(e.index)
    return any(indices == set(range(total)) for total, indices in shards.items())


def left_out(tests, entries):
    """The tests of a program (in listed order) that none of its entries runs."""
    ran = set()
    for e in entries:
        ran |= runs(e, tests)
    return [t for t in tests if t not in ran and not disabled(t)]


def parse_listing(text):
    """Full test names from --gtest_list_tests: suite lines end in '.', test lines are
    indented; either may carry a '  # ...' note of its parameter."""
    names = []
    suite = ""
    for line in text.splitlines():
        bare = line.split("  #")[0].rstrip()
        if not bare:
            continue
        if not line.startswith(" "):
            suite = bare
        else:
            names.append(suite + bare.strip())
    return names


def entry_of(test):
    """The program a CTest entry runs and what of it, or None for an entry that runs no
    test program (a script)."""
    command = list(test.get("command") or [])
    if command and os.path.basename(command[0]) == "zm_test_guard":
        command = command[1:]
    if not command:
        return None
    environment = {}
    for p in test.get("properties", []):
        if p["name"] == "ENVIRONMENT":
            for item in p["value"]:
                key, _, value = item.partition("=")
                environment[key] = value
    filter_text = environment.get("GTEST_FILTER", ALL)
    for arg in command[1:]:
        if arg.startswith("--gtest_filter="):
            filter_text = arg[len("--gtest_filter="):]
    total = int(environment.get("GTEST_TOTAL_SHARDS", "0") or 0)
    index = int(environment.get("GTEST_SHARD_INDEX", "0") or 0)
    return os.path.realpath(command[0]), Entry(test["name"], filter_text, total, index)


def listing(program):
    if not os.access(program, os.X_OK):
        raise RuntimeError(f"{program} is not built")
    done = subprocess.run([program, "--gtest_list_tests"], capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        raise RuntimeError(f"{program} --gtest_list_tests ended {done.returncode}: {done.stderr.strip()}")
    return parse_listing(done.stdout)


def check(build_dir, ctest, program_list):
    shown = subprocess.run([ctest, "--show-only=json-v1"], cwd=build_dir, capture_output=True, text=True,
                           check=True)
    entries = {}
    for test in json.loads(shown.stdout)["tests"]:
        found = entry_of(test)
        if found:
            entries.setdefault(found[0], []).append(found[1])
    with open(program_list, encoding="utf-8") as f:
        programs = sorted({os.path.realpath(line.strip()) for line in f if line.strip()})
    problems = []
    to_list = []
    for program in programs:
        if program not in entries:
            problems.append(f"{os.path.basename(program)}: built, but no CTest entry runs it")
        elif not runs_whole(entries[program]):
            to_list.append(program)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        listings = dict(zip(to_list, pool.map(listing, to_list)))
    for program in to_list:
        for name in left_out(listings[program], entries[program]):
            problems.append(f"{os.path.basename(program)}: no CTest entry runs {name}")
    for p in problems:
        print(p)
    print(f"{len(programs)} test programs, {len(to_list)} registered test by test; {len(problems)} left out")
    return 1 if problems else 0


def self_test():
    listed = parse_listing(
        "Road.\n  Walk\n  Run\n  DISABLED_Crawl\nOdd.\n  Fifo\n  Link\n"
        "Param/Sheet.\n  Draws/0  # GetParam() = 1\n  Draws/1  # GetParam() = 2\n"
        "Typed/0.  # TypeParam = int\n  Holds\n")
    expected = ["Road.Walk", "Road.Run", "Road.DISABLED_Crawl", "Odd.Fifo", "Odd.Link", "Param/Sheet.Draws/0",
                "Param/Sheet.Draws/1", "Typed/0.Holds"]
    failures = []
    if listed != expected:
        failures.append(f"listing read as {listed}")
    cases = [
        # (what, entries, left out)
        ("one test each, one missing",
         [Entry("a", "Road.Walk"), Entry("b", "Road.Run"), Entry("c", "Odd.Fifo"), Entry("d", "Param/Sheet.*"),
          Entry("e", "Typed/0.Holds")], ["Odd.Link"]),
        ("a whole entry", [Entry("a")], []),
        ("patterns and a negative part", [Entry("a", "Road.*:Odd.?i*-Odd.Link:Road.Run"), Entry("b", "Typed*")],
         ["Road.Run", "Odd.Link", "Param/Sheet.Draws/0", "Param/Sheet.Draws/1"]),
        ("a negative part alone", [Entry("a", "-Odd.*")], ["Odd.Fifo", "Odd.Link"]),
        ("every shard", [Entry("a", ALL, 3, 0), Entry("b", ALL, 3, 1), Entry("c", ALL, 3, 2)], []),
        # The runnable tests counted 0..6 (the disabled one is not counted): shard 1 of 3 holds
        # the second and the fifth.
        ("a shard missing", [Entry("a", ALL, 3, 0), Entry("c", ALL, 3, 2)], ["Road.Run", "Param/Sheet.Draws/0"]),
        ("a shard of a filter", [Entry("a", "Road.*:Odd.*", 2, 0), Entry("b", "Param*:Typed*")],
         ["Road.Run", "Odd.Link"]),
        ("nothing", [], [name for name in expected if "DISABLED_" not in name]),
    ]
    for what, entries, missing in cases:
        got = left_out(expected, entries)
        if got != missing:
            failures.append(f"{what}: left out {got}, expected {missing}")
    if not runs_whole([Entry("a", ALL, 2, 1), Entry("b", ALL, 2, 0)]) or runs_whole([Entry("a", ALL, 2, 1)]) or \
            runs_whole([Entry("a", "Road.*")]):
        failures.append("a whole run told wrongly")
    guarded = {"command": ["/b/tests/zm_test_guard", "/b/tests/roads", "--gtest_filter=Road.Walk"],
               "name": "road_walk",
               "properties": [{"name": "ENVIRONMENT", "value": ["QT_QPA_PLATFORM=offscreen", "GTEST_TOTAL_SHARDS=2",
                                                                "GTEST_SHARD_INDEX=1"]}]}
    program, entry = entry_of(guarded)
    if (program, entry.filter_text, entry.total, entry.index) != ("/b/tests/roads", "Road.Walk", 2, 1):
        failures.append("an entry read wrongly")
    for f in failures:
        print(f)
    print("self-test: " + ("failed" if failures else "every left out test found"))
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    return check(*sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())

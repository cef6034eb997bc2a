#!/usr/bin/env python3
"""Condition coverage (MC/DC) of the project's sources from gcov's counts: per file, the condition outcomes shown deciding out of the total, and each one no test shows.

Usage (inside the GCC 14 tree, tools/coverage/gcc14.sh):
    conditions.py ROOT [--gcov PROGRAM] BUILD [[--gcov PROGRAM] BUILD]... --filter PREFIX [--filter PREFIX]...

Each build's counts are read with the gcov named before it (gcov by default):
the gcov of the compiler that made them.

gcov counts a condition's outcome as covered when a test made the condition
take that value and that value alone decided the whole condition (masking
MC/DC): "a && b" needs a run where a is false and decides, one where a is true
and b then decides, and so on. Every build's counts are read with gcov
--conditions and joined: an outcome shown by any build at the same line of
the same source is shown. The report lists, under each file, the lines with
an outcome not shown, the condition's number counted from 0 left to right in
the line's decision, and the outcome missing.
"""
import json
import os
import subprocess
import sys
import tempfile


def gcov_json(gcov, gcda, work):
    """gcov's JSON report of one counts file, as a list of its per-file records."""
    result = subprocess.run([gcov, "--conditions", "--json-format", "--stdout", gcda],
                            cwd=work, capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit("conditions: gcov failed on %s: %s" % (gcda, result.stderr.strip()))
    files = []
    for line in result.stdout.splitlines():
        if line.strip():
            files.extend(json.loads(line)["files"])
    return files


def main(argv):
    filters = []
    builds = []    # (gcov, build folder)
    gcov = "gcov"
    args = iter(argv[1:])
    for arg in args:
        if arg == "--filter":
            filters.append(next(args))
        elif arg == "--gcov":
            gcov = next(args)
        else:
            builds.append((gcov, arg))
    if not argv or not builds or not filters:
        raise SystemExit("usage: conditions.py ROOT [--gcov PROGRAM] BUILD... --filter PREFIX...")
    root = os.path.realpath(argv[0])
    # (file, line, decision) -> [outcome count, outcomes shown]. Not by function:
    # a test build may compile a source with a function renamed (the
    # probe-gap build's RealExecutablePath), and the line's decision is the same.
    decisions = {}
    with tempfile.TemporaryDirectory() as work:
        for gcov, build in builds:
            # Links are not followed: a Wine prefix's drive letters lead to the whole file system.
            for folder, _, names in os.walk(build):
                for name in sorted(names):
                    if not name.endswith(".gcda"):
                        continue
                    for record in gcov_json(gcov, os.path.realpath(os.path.join(folder, name)), work):
                        path = os.path.relpath(os.path.realpath(os.path.join(root, record["file"])), root)
                        if not any(path.startswith(prefix) for prefix in filters):
                            continue
                        for line in record["lines"]:
                            for index, condition in enumerate(line.get("conditions", [])):
                                outcomes = condition["count"]
                                shown = {(c, "true") for c in range(outcomes // 2)}
                                shown |= {(c, "false") for c in range(outcomes // 2)}
                                shown -= {(c, "true") for c in condition["not_covered_true"]}
                                shown -= {(c, "false") for c in condition["not_covered_false"]}
                                key = (path, line["line_number"], index)
                                entry = decisions.setdefault(key, [outcomes, set()])
                                if entry[0] != outcomes:
                                    raise SystemExit("conditions: %s:%d counts %d outcomes in one build and %d in another"
                                                     % (path, line["line_number"], entry[0], outcomes))
                                entry[1] |= shown
    files = sorted({key[0] for key in decisions})
    print("%-36s %s" % ("File", "Condition outcomes shown deciding"))
    total_shown = total = 0
    for path in files:
        keys = [key for key in decisions if key[0] == path]
        outcomes = sum(decisions[key][0] for key in keys)
        shown = sum(len(decisions[key][1]) for key in keys)
        total_shown += shown
        total += outcomes
        print("%-36s %d of %d" % (path, shown, outcomes))
    print("%-36s %d of %d" % ("TOTAL", total_shown, total))
    print()
    print("Not shown deciding (the line's decision, the condition counted from 0, the outcome):")
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            text = source.read().splitlines()
        for key in sorted(key for key in decisions if key[0] == path):
            outcomes, shown = decisions[key]
            missing = [(c, v) for c in range(outcomes // 2) for v in ("true", "false") if (c, v) not in shown]
            if missing:
                print("%s:%d: %s" % (path, key[1], text[key[1] - 1].strip()))
                print("    %s" % ", ".join("condition %d %s" % (c, v) for c, v in missing))


if __name__ == "__main__":
    main(sys.argv[1:])

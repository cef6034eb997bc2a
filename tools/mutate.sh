#!/bin/sh
# Mutation testing of translation/, sender/ and the player's publisher (protocol/tlv_publish.c): which small faults planted in the code would the tests not notice.
#
# Usage: sh tools/mutate.sh [--since REV] [--jobs N] [--minutes M] [FILE...]
#   FILE...      mutate only these sources (translation/*.cpp, sender/*.cpp, protocol/tlv_publish.c); all of them without
#   --since REV  mutate only the lines changed since REV (a commit, a branch): before a commit
#   --jobs N     workers, each with a copy of the checkout, its builds and its Wine prefix (default: twice the cores)
#   --minutes M  start no mutant after M minutes; the rest are counted as not run
#
# The mutants are made from clang's syntax tree of each file (tools/mutate/mutants.py,
# whose table OPERATORS lists the kinds), built, and tested (tools/mutate/run.py says
# how); it prints every survivor with its file, line and change, ready to be answered
# by a case or listed in docs/testing.md under "Mutants that cannot be observed", and a
# table per folder. Exit status 1 while a survivor is unlisted. Needs what
# tools/setup.sh installs and the set-up's Wine prefix template (the test command makes it).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$here/build/wineprefix-template/.tlv-ready" ] || { echo "mutate: run sh tools/setup.sh (or the test command) first" >&2; exit 2; }
# Debian's Python, which has clang's bindings (python3-clang).
exec /usr/bin/python3 -B "$here/tools/mutate/run.py" "$@"

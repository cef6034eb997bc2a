#!/bin/sh
# Checks the self-test kit as a Windows user uses it: starts its table of cases (check_selftest_kit.py) in a work folder of its own, kept on failure where tools/ci/keep_failure.sh gathers it.
# Usage: tools/release/check_selftest_kit.sh [--kit=ZIP] [--only=ROW,...] BUILD_I686 BUILD_X86_64
#
# BUILD_I686 and BUILD_X86_64 are the tested windows-i686 and windows-x86_64
# build folders. check_selftest_kit.py says what is checked, row by row;
# --only=ROW,... (names or shell patterns, for a developer's quick look)
# keeps to those rows and the runs they read. Prints one line per row and
# exits non-zero on any failure; the work folder is removed when all passed.
set -eu
work=$(mktemp -d /tmp/tlv-kit-check.XXXXXX)
exec python3 "$(dirname "$0")/check_selftest_kit.py" --work="$work" "$@"

#!/bin/sh
# Runs several commands one after another, each whatever the one before ended with, and fails if any failed.
# Usage: tests/e2e/one_after_another.sh COMMAND... [--then COMMAND...]...
#
# One suite can so run more than one test program under one Wine prefix and
# wineserver, paying for the prefix and the server's start once.
set -u
# Runs the first N words of the rest as a command.
run_first() {
    first=$1
    shift
    taken=0
    for word; do
        [ "$taken" -lt "$first" ] && set -- "$@" "$word"
        shift
        taken=$((taken + 1))
    done
    "$@"
}
status=0
while [ $# -gt 0 ]; do
    count=0
    for word; do
        [ "$word" = --then ] && break
        count=$((count + 1))
    done
    [ "$count" -eq 0 ] || run_first "$count" "$@" || status=1
    shift "$count"
    [ $# -eq 0 ] || shift    # the --then
done
exit $status

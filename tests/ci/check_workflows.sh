#!/bin/sh
# Checks the CI service's workflow files against that service's schema with the pinned validator (tools/ci/package-lock.json), under this machine's node and Debian 12's, and that the check fails, naming the key, for a workflow file with a key misspelt.
# Usage: tests/ci/check_workflows.sh all SOURCE_DIR
#        tests/ci/check_workflows.sh misspelt SOURCE_DIR SCRATCH_DIR
set -eu
[ $# -ge 2 ] || { echo "usage: $0 all|misspelt SOURCE_DIR [SCRATCH_DIR]" >&2; exit 2; }
mode=$1
source=$(cd "$2" && pwd)
validator="$source/build/npm-tools/node_modules/.bin/action-validator"
[ -x "$validator" ] || { echo "check_workflows: no validator at $validator (run tools/setup.sh)" >&2; exit 2; }
failures=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

workflows=$(find "$source/.github/workflows" -maxdepth 1 -type f \( -name '*.yml' -o -name '*.yaml' \) | sort)
[ -n "$workflows" ] || { echo "FAIL no workflow file in $source/.github/workflows"; exit 1; }

case $mode in
all)
    # Under the node on the PATH and, where tools/setup.sh unpacked it beside
    # another, under Debian 12's own (Node 18), which the CI workflow's
    # container installs: the validator must work under both.
    cli="$source/build/npm-tools/node_modules/@action-validator/cli/cli.mjs"
    for node in node "$source/tools/ci/node_debian12.sh"; do
        [ "$node" = node ] || [ -x "$source/build/node-debian12/usr/bin/node" ] || continue
        version=$("$node" --version 2>&1)
        for file in $workflows; do
            status=0
            errors=$("$node" "$cli" "$file" 2>&1 >/dev/null) || status=$?
            if [ "$status" = 0 ]; then
                ok "${file#$source/} passes the workflow schema (node $version)"
            else
                fail "${file#$source/} breaks the workflow schema under node $version (exit status $status):"
                echo "$errors" | grep -E '"(detail|path)"' | sed 's/^ */     /' | head -n 20
                echo "$errors" | grep -qE '"(detail|path)"' || echo "$errors" | head -n 5
            fi
        done
    done
    ;;
misspelt)
    [ $# -eq 3 ] || { echo "usage: $0 misspelt SOURCE_DIR SCRATCH_DIR" >&2; exit 2; }
    scratch=$3
    rm -rf "$scratch"
    mkdir -p "$scratch"
    # Each row: a key of the workflow, and the misspelling put in place of
    # its first use, at every level where keys are checked: the job, the
    # step, the container, the matrix's strategy, the triggers.
    while read -r key wrong; do
        case $key in ''|'#'*) continue ;; esac
        checked=no
        for file in $workflows; do
            grep -qE "^[[:space:]]*(- )?$key:" "$file" || continue
            checked=yes
            copy="$scratch/$(basename "$file")"
            # The first line that holds the key, as a key; nothing else changes.
            awk -v key="$key" -v wrong="$wrong" '
                !done && match($0, "^[[:space:]]*(- )?" key ":") { sub(key ":", wrong ":"); done = 1 }
                { print }' "$file" >"$copy"
            if [ "$(diff "$file" "$copy" | grep -c '^>')" != 1 ]; then
                fail "$key: the copy of ${file#$source/} does not differ in exactly one line"
                continue
            fi
            status=0
            "$validator" "$copy" >"$scratch/out.txt" 2>&1 || status=$?
            if [ "$status" = 1 ] && grep -q "Additional property '$wrong' is not allowed" "$scratch/out.txt"; then
                ok "$key misspelt as $wrong in ${file#$source/}: exit status 1, the error names '$wrong'"
            else
                fail "$key misspelt as $wrong in ${file#$source/}: exit status $status, output:"
                head -n 20 "$scratch/out.txt"
            fi
        done
        [ "$checked" = yes ] || fail "no workflow file uses the key $key: the table of misspellings names a key that is not there"
    done <<'TABLE'
# key             misspelt
runs-on           run-on
timeout-minutes   timeout-minute
shell             shel
container         containers
strategy          stratgey
workflow_dispatch workflow-dispatch
TABLE
    rm -rf "$scratch"
    ;;
*)
    echo "usage: $0 all|misspelt SOURCE_DIR [SCRATCH_DIR]" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ]

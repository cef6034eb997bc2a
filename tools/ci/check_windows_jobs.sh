#!/bin/sh
# Runs the CI workflow's Windows job scripts here under the project's Wine through cmd, as far as Wine can go: tools\ci\kit_job.cmd with the real kit and with stand-in kits for each exit status, and the kit's unattended.bat, which must say that Wine cannot run its task.
# Usage: tools/ci/check_windows_jobs.sh BUILD_I686 BUILD_X86_64   (tested windows-i686 and windows-x86_64 build folders)
set -eu
if [ $# -ne 2 ] || [ ! -f "$1/CMakeCache.txt" ] || [ ! -f "$2/CMakeCache.txt" ]; then
    echo "usage: $0 BUILD_I686 BUILD_X86_64   (configured and built windows-i686 and windows-x86_64 folders)" >&2
    exit 2
fi
started=$(date +%s)
here=$(cd "$(dirname "$0")/../.." && pwd)
i686=$(cd "$1" && pwd)
x86_64=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/tlv-ci-jobs-check.XXXXXX)
failures=0
server=""
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
windows() { printf 'Z:%s' "$1" | tr / '\\'; }
finish() {
    [ -z "$server" ] || TLV_WINEPREFIX="$server" "$here/tools/wine-run.sh" --server -k 2>/dev/null || true
    echo "check_windows_jobs: $failures failure(s) in $(($(date +%s) - started)) s"
    if [ "$failures" -eq 0 ]; then rm -rf "$work"; else echo "check_windows_jobs: outputs and kits kept in $work"; fi
}
trap finish EXIT

# The kit, made from the tested builds as the build job makes it, and unpacked
# by Linux's unzip: Wine has no tar.exe, the job's unpacker (checked below).
mkdir -p "$work/zip"
python3 "$here/tools/release/make_selftest_kit.py" --source "$here" --exe "$i686/tlv_send.exe" \
    --e2e-32 "$i686/tests/sender_e2e_test.exe" --e2e-64 "$x86_64/tests/sender_e2e_test.exe" \
    --receiver "$i686/tlv_receiver.exe" --out-dir "$work/zip" >"$work/kit.log" 2>&1 ||
    { cat "$work/kit.log"; fail "making the kit failed"; exit 1; }
zip=$(sed -n 's/^self-test kit: //p' "$work/kit.log")
# A folder with a blank in its name, as the job's RUNNER_TEMP may have.
jobs="$work/ci run"
mkdir -p "$jobs"
unzip -q "$zip" -d "$jobs"
kit=$(find "$jobs" -mindepth 1 -maxdepth 1 -type d -name 'tlv_send-*-selftest')
[ -f "$kit/unattended.bat" ] || { fail "the kit holds no unattended.bat"; exit 1; }

# A Wine prefix of this check's own, as a fresh Windows, with only the
# launcher's variables and the job's step summary.
prefix="$work/wine"
"$here/tools/wine-prefix.sh" "$prefix" null "$here/build/wineprefix-template" >"$work/prefix.log" 2>&1 ||
    { cat "$work/prefix.log"; fail "no Wine prefix could be made in $prefix"; exit 1; }
summary="$work/summary.md"
wine() {
    env -i PATH="$PATH" LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 TLV_WINEPREFIX="$prefix" \
        ${TLV_WINE_TREE:+TLV_WINE_TREE="$TLV_WINE_TREE"} GITHUB_STEP_SUMMARY="$(windows "$summary")" \
        "$here/tools/wine-run.sh" "$@"
}
wine --server -p
server="$prefix"
wine cmd /c exit >/dev/null 2>&1 </dev/null
job_cmd=$(windows "$here/tools/ci/kit_job.cmd")

run_job() {   # name job from work: runs kit_job.cmd through cmd, output in $work/name.out, status in $status
    : >"$summary"
    status=0
    (cd "$work" && wine cmd /d /c "$job_cmd" "$2" "$(windows "$3")" "$4" </dev/null >"$work/$1.out" 2>&1) || status=$?
    tr -d '\r' <"$work/$1.out" >"$work/$1.txt"
}
says() {   # name line: the job's output holds the line, whole
    grep -qxF "$2" "$work/$1.txt"
}

# (a) The real kit, as the kit job runs it: 0 failed here, a notice names
# the closing line, and the step summary says it.
run_job real-selftest selftest "$kit" ""
closing=$(tr -d '\r' <"$kit/selftest-results.txt" 2>/dev/null | grep -E '^[0-9]+ passed, 0 failed, [0-9]+ skipped$' | tail -n 1 || true)
if [ "$status" = 0 ] && [ -n "$closing" ] && says real-selftest "::notice title=selftest.bat passed::$closing" &&
   tr -d '\r' <"$summary" | grep -qxF "selftest.bat passed: $closing"; then
    ok "kit_job.cmd selftest, the real kit: exit status 0, the notice and the step summary say \"$closing\""
else
    fail "kit_job.cmd selftest, the real kit: exit status $status, closing [$closing]; its last lines:"
    tail -n 8 "$work/real-selftest.txt"
fi

# (b) From the folder the artifact lands in: the zip, which Windows' own
# tar unpacks. Wine has no tar.exe: the job must say so and fail.
run_job from-zip selftest "$work/zip" "$(windows "$work/unpacked")"
if [ "$status" = 2 ] &&
   says from-zip "::error title=kit_job::no C:\\windows\\System32\\tar.exe on this Windows, which Windows 10 1803 and later have: unpack the kit and give its folder" &&
   [ ! -e "$work/unpacked" ]; then
    ok "kit_job.cmd from the kit's zip: Wine has no tar.exe, and the job fails with exit status 2 saying so"
else
    fail "kit_job.cmd from the kit's zip: exit status $status, output:"
    cat "$work/from-zip.txt"
fi

# (c) Stand-in kits: a selftest.bat that writes the results and ends with each
# status the real one can end with, so that each way of reading it runs here.
# Each row: the status, the results' lines (| between them; - for none), the
# job's status and the annotation it must print.
while IFS='	' read -r kit_status lines job_status annotation; do
    case $kit_status in ''|'#'*) continue ;; esac
    stand_in="$work/stand-in-$kit_status"
    mkdir -p "$stand_in"
    {
        echo "@echo off"
        echo "rem A stand-in for the kit's selftest.bat that ends with status $kit_status."
        echo "$lines" | tr '|' '\n' | while IFS= read -r line; do
            [ "$line" = - ] || echo ">>selftest-results.txt echo $line"
        done
        echo "exit /b $kit_status"
    } | sed 's/$/\r/' >"$stand_in/selftest.bat"
    run_job "stand-in-$kit_status" selftest "$stand_in" ""
    if [ "$status" = "$job_status" ] && says "stand-in-$kit_status" "$annotation" &&
       tr -d '\r' <"$summary" | grep "^selftest.bat " | grep -qF "$(echo "$lines" | tr '|' '\n' | grep -E ' passed, ' || echo 'no closing line')"; then
        ok "kit_job.cmd selftest, a stand-in kit ending with status $kit_status: job status $job_status, \"$annotation\""
    else
        fail "kit_job.cmd selftest, a stand-in kit ending with status $kit_status: job status $status (not $job_status), output:"
        cat "$work/stand-in-$kit_status.txt"
    fi
    if [ "$kit_status" = 1 ] && ! says stand-in-1 "FAILED   32-bit receiver: Outcomes.Delivered -- no message arrived"; then
        fail "kit_job.cmd selftest, status 1: the failed test's line is not shown"
    fi
done <<'TABLE'
# status	results	job	annotation
1	BEGIN 32-bit receiver|PASSED   32-bit receiver: Outcomes.About|FAILED   32-bit receiver: Outcomes.Delivered -- no message arrived|1 passed, 1 failed, 0 skipped	1	::error title=selftest.bat failed::1 passed, 1 failed, 0 skipped (the failed tests are above and in the artifact selftest-results.txt)
3	BLOCKED  32-bit receiver: Outcomes.Delivered -- refused|1 passed, 0 failed, 0 skipped, 1 blocked	0	::warning title=selftest.bat blocked by application control::Windows refused to start the unsigned tlv_send.exe: 1 passed, 0 failed, 0 skipped, 1 blocked. No result from this machine; selftest-results.txt names the blocked tests.
2	-	2	::error title=selftest.bat could not run::exit status 2: no closing line
TABLE

# (d) The kit's unattended.bat, through the job: Wine's schtasks cannot run
# a task as SYSTEM, so it must say so, fail the job, leave no task behind
# (it deletes it) and write nothing but its results file, in the kit's folder.
find "$jobs" "$prefix/drive_c" | sort >"$work/before.txt"
run_job unattended unattended "$kit" ""
find "$jobs" "$prefix/drive_c" | sort >"$work/after.txt"
why="Wine's schtasks cannot register or start a task that runs as SYSTEM (its /ru SYSTEM, /sc and /run are not implemented): this check needs Windows"
if [ "$status" = 2 ] && says unattended "The check could not run: $why" &&
   says unattended "::error title=unattended.bat could not run::exit status 2: SKIPPED  unattended: every case -- $why" &&
   tr -d '\r' <"$summary" | grep -qxF "unattended.bat could not run: exit status 2, SKIPPED  unattended: every case -- $why" &&
   tr -d '\r' <"$kit/unattended-results.txt" | grep -qxF "SKIPPED  unattended: every case -- $why"; then
    ok "unattended.bat under Wine: it says that Wine cannot run its task as SYSTEM, and the job fails with exit status 2"
else
    fail "unattended.bat under Wine: job status $status, output:"
    cat "$work/unattended.txt"
fi
new=$(diff "$work/before.txt" "$work/after.txt" | sed -n 's/^> //p')
gone=$(diff "$work/before.txt" "$work/after.txt" | sed -n 's/^< //p')
if [ "$new" = "$kit/unattended-results.txt" ] && [ -z "$gone" ]; then
    ok "unattended.bat wrote only unattended-results.txt in the kit's folder, and removed its scratch folder"
else
    fail "unattended.bat changed other files: new [$(echo $new)], gone [$(echo $gone)]"
fi

[ "$failures" -eq 0 ]

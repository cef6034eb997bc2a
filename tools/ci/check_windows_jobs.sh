#!/bin/sh
# Runs the CI workflow's job scripts here, the Windows ones under the project's Wine through cmd, as far as Wine can go: tools\ci\kit_job.cmd with stand-in kits for each exit status and closing line, the release's refusal after a blocked run and its re-run, the kit's unattended.bat under Wine's schtasks and through its failure paths with a stand-in schtasks, the build job's failure artifacts after a failure forced under Wine, and the workflow's pins, uploads and machines.
# Usage: tools/ci/check_windows_jobs.sh BUILD_I686 BUILD_X86_64   (tested windows-i686 and windows-x86_64 build folders)
#
# The real kit runs through tools\ci\kit_job.cmd in tools/release/check_selftest_kit.sh,
# which runs it anyway: its notice, step summary and verdict are checked there.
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
workflow="$here/.github/workflows/ci.yml"
failures=0
server=""
ok() { printf 'ok   %s\n' "$*"; }
fail() { printf 'FAIL %s\n' "$*"; failures=$((failures + 1)); }
windows() { printf 'Z:%s' "$1" | tr / '\\'; }
finish() {
    [ -z "$server" ] || TLV_WINEPREFIX="$server" "$here/tools/wine/run.sh" --server -k 2>/dev/null || true
    echo "check_windows_jobs: $failures failure(s) in $(($(date +%s) - started)) s"
    if [ "$failures" -eq 0 ]; then rm -rf "$work"; else echo "check_windows_jobs: outputs and kits kept in $work"; fi
}
trap finish EXIT
# Killed or interrupted, it still ends its servers, and with them their programs.
trap 'exit 130' INT
trap 'exit 143' TERM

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
# launcher's variables, the job's step summary and verdict file, and what a
# run below adds (a folder before Windows' PATH, the unattended check's wait).
prefix="$work/wine"
"$here/tools/wine/prefix.sh" "$prefix" null "$here/build/wineprefix-template" >"$work/prefix.log" 2>&1 ||
    { cat "$work/prefix.log"; fail "no Wine prefix could be made in $prefix"; exit 1; }
summary="$work/summary.md"
verdict=""          # KIT_JOB_VERDICT, a Linux path
path_first=""       # a Windows folder put before PATH (WINEPATH)
seconds=""          # TLV_UNATTENDED_SECONDS
wine() {
    env -i PATH="$PATH" LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 TLV_WINEPREFIX="$prefix" \
        ${TLV_WINE_TREE:+TLV_WINE_TREE="$TLV_WINE_TREE"} GITHUB_STEP_SUMMARY="$(windows "$summary")" \
        ${verdict:+KIT_JOB_VERDICT="$(windows "$verdict")"} ${path_first:+WINEPATH="$path_first"} \
        ${seconds:+TLV_UNATTENDED_SECONDS="$seconds"} "$here/tools/wine/run.sh" "$@"
}
wine --server -p
server="$prefix"
wine cmd /c exit >/dev/null 2>&1 </dev/null
job_cmd=$(windows "$here/tools/ci/kit_job.cmd")

run_job() {   # name job from work: runs kit_job.cmd through cmd, output in $work/name.txt, status in $status
    : >"$summary"
    status=0
    (cd "$work" && wine cmd /d /c "$job_cmd" "$2" "$(windows "$3")" "$4" </dev/null >"$work/$1.out" 2>&1) || status=$?
    tr -d '\r' <"$work/$1.out" >"$work/$1.txt"
}
says() {   # name line: the job's output holds the line, whole
    grep -qxF "$2" "$work/$1.txt"
}

# (a) From the folder the artifact lands in: the zip, which Windows' own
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

# (b) Stand-in kits: a selftest.bat that writes the results and ends with a
# status, so that each way of reading a status and a closing line runs here;
# where they disagree the job must fail. Each row: the stand-in's name, its
# status, its results' lines (| between them; - for none), the job's status,
# the annotation it must print and the verdict the release reads.
windows_fact="Windows: Windows 11 Pro 24H2 (version 10.0 build 26100), 64-bit, processor ARM64, this program x86 (emulated)"
desktop_fact="desktop: unseen -- window station Service-0x0-3e7\$ not marked visible, session 0"
facts="run: stand-in|$windows_fact|$desktop_fact"
# Two skips with their keys, as the kit writes them (a reason may hold parentheses).
skip_kit="SKIPPED  32-bit receiver: FailingCalls.EndInTheirOutcome -- [kit] needs a test build of the sender whose Windows calls fail on request (--failing-calls=), which the self-test kit does not carry"
skip_unseen="SKIPPED  32-bit receiver: BoxIcons.ShowTheExpectedPictures -- [unseen] no one sees this desktop, so tlv_send shows no box here (its text goes to standard error, which the other tests check)"
while IFS='	' read -r name kit_status lines job_status annotation word; do
    case $name in ''|'#'*) continue ;; esac
    case $lines in *FACTS*) lines="${lines%%FACTS*}$facts${lines#*FACTS}" ;; esac
    case $lines in *SKIPS*) lines="${lines%%SKIPS*}$skip_kit|$skip_unseen${lines#*SKIPS}" ;; esac
    stand_in="$work/stand-in-$name"
    mkdir -p "$stand_in"
    {
        echo "@echo off"
        echo "rem A stand-in for the kit's selftest.bat: $name, ending with status $kit_status."
        echo "$lines" | tr '|' '\n' | while IFS= read -r line; do
            [ "$line" = - ] || echo ">>selftest-results.txt echo $line"
        done
        echo "exit /b $kit_status"
    } | sed 's/$/\r/' >"$stand_in/selftest.bat"
    verdict="$work/verdicts/kit-$name.txt"
    run_job "stand-in-$name" selftest "$stand_in" ""
    cp "$summary" "$work/stand-in-$name.summary"
    verdict=""
    closing=$(echo "$lines" | tr '|' '\n' | grep -E '^[0-9]+ passed, ' | tail -n 1 || true)
    [ -n "$closing" ] || closing="no closing line"
    said_verdict=$(tr -d '\r' <"$work/verdicts/kit-$name.txt" 2>/dev/null | head -n 1)
    if [ "$status" = "$job_status" ] && says "stand-in-$name" "$annotation" &&
       tr -d '\r' <"$summary" | grep "^selftest.bat " | grep -qF "$closing" &&
       [ "$said_verdict" = "$word: selftest.bat: $closing" ]; then
        ok "kit_job.cmd selftest, a stand-in kit ($name, status $kit_status): job status $job_status, \"$annotation\", verdict \"$said_verdict\""
    else
        fail "kit_job.cmd selftest, a stand-in kit ($name, status $kit_status): job status $status (not $job_status), verdict [$said_verdict] (not \"$word: ...\"), output:"
        cat "$work/stand-in-$name.txt"
    fi
    case $name in
    failed)
        says stand-in-failed "FAILED   32-bit receiver: Outcomes.Delivered -- no message arrived" ||
            fail "kit_job.cmd selftest, status 1: the failed test's line is not shown" ;;
    passed|blocked)
        # The machine the kit saw, under the verdict in the step summary.
        if tr -d '\r' <"$summary" | grep -qxF -- "- $windows_fact" &&
           tr -d '\r' <"$summary" | grep -qxF -- "- $desktop_fact"; then
            ok "kit_job.cmd selftest, $name: the step summary names the Windows, its processor and the desktop the kit had"
        else
            fail "kit_job.cmd selftest, $name: the step summary does not carry the Windows: and desktop: lines; it holds:"
            cat "$summary"
        fi ;;
    esac
done <<'TABLE'
# name	status	results	job	annotation	verdict
passed	0	BEGIN 32-bit receiver|FACTS|PASSED   32-bit receiver: Outcomes.About|SKIPS|END 32-bit receiver: 1 passed, 0 failed, 2 skipped|1 passed, 0 failed, 2 skipped	0	::notice title=selftest.bat passed::1 passed, 0 failed, 2 skipped	passed
failed	1	BEGIN 32-bit receiver|PASSED   32-bit receiver: Outcomes.About|FAILED   32-bit receiver: Outcomes.Delivered -- no message arrived|1 passed, 1 failed, 0 skipped	1	::error title=selftest.bat failed::1 passed, 1 failed, 0 skipped (the failed tests are above and in the artifact selftest-results.txt)	failed
blocked	3	FACTS|BLOCKED  32-bit receiver: Outcomes.Delivered -- refused|1 passed, 0 failed, 0 skipped, 1 blocked	0	::warning title=selftest.bat blocked by application control::Windows refused to start the unsigned tlv_send.exe: 1 passed, 0 failed, 0 skipped, 1 blocked. No result from this machine, so a tag is not released; selftest-results.txt names the blocked tests.	blocked
cannot	2	-	2	::error title=selftest.bat could not run::exit status 2: no closing line	could not run
zero-but-failed	0	FAILED   32-bit receiver: Outcomes.Delivered -- no message arrived|1 passed, 1 failed, 0 skipped	1	::error title=selftest.bat exit status and closing line disagree::exit status 0, closing line: 1 passed, 1 failed, 0 skipped	failed
one-but-passed	1	2 passed, 0 failed, 0 skipped	1	::error title=selftest.bat exit status and closing line disagree::exit status 1, closing line: 2 passed, 0 failed, 0 skipped	failed
zero-no-closing	0	BEGIN 32-bit receiver	1	::error title=selftest.bat exit status and closing line disagree::exit status 0, closing line: no closing line	failed
three-none-blocked	3	2 passed, 0 failed, 0 skipped	1	::error title=selftest.bat exit status and closing line disagree::exit status 3, closing line: 2 passed, 0 failed, 0 skipped	failed
TABLE
# What the passed run showed, after the verdict's first line and in the step
# summary: the machine, the desktop and what its box tests checked there
# (here no one saw it), the count of skips and each skip with its reason.
if [ "$(tr -d '\r' <"$work/verdicts/kit-passed.txt")" = "passed: selftest.bat: 1 passed, 0 failed, 2 skipped
$windows_fact
$desktop_fact
desktop kind: no one sees it -- box texts checked on standard error: no desktop
$skip_kit
$skip_unseen" ] && [ "$(tr -d '\r' <"$work/stand-in-passed.summary")" = "selftest.bat passed: 1 passed, 0 failed, 2 skipped
- $windows_fact
- $desktop_fact
- desktop kind: no one sees it -- box texts checked on standard error: no desktop
- skipped: 2
\`\`\`
$skip_kit
$skip_unseen
\`\`\`" ]; then
    ok "kit_job.cmd selftest, passed: the verdict and the step summary carry the Windows, the desktop and its kind (no one sees it), and each skip with its reason"
else
    fail "kit_job.cmd selftest, passed: the verdict and the step summary do not carry what the run showed; they hold:"
    cat "$work/verdicts/kit-passed.txt" "$work/stand-in-passed.summary"
fi
# The kit runs within the job's own cmd (call), so that its exit /b status is
# the one read, not that of a cmd started around it.
if tr -d '\r' <"$here/tools/ci/kit_job.cmd" | grep -qx 'call "%script%" <nul' &&
   ! grep -qi 'cmd /d /c %script%' "$here/tools/ci/kit_job.cmd"; then
    ok "kit_job.cmd starts the kit's script with call"
else
    fail "kit_job.cmd does not start the kit's script with call \"%script%\" <nul"
fi

# (c) The release after those verdicts, with a stand-in gh that notes what it
# is asked and keeps one release as the service would: it refuses while a
# machine's verdict is blocked or missing, naming the machine; with every
# verdict passed it creates the release; a re-run publishes a draft left
# behind, leaves a published release with the same files as it is, and fails
# on one whose files differ, never replacing them.
version=0.0.0-check
release="$work/release"
mkdir -p "$release/tlv_send-$version-win32" "$work/bin"
echo "stand-in tlv_send.exe" >"$release/tlv_send-$version-win32/tlv_send.exe"
(cd "$release" && zip -q -r "tlv_send-$version-win32.zip" "tlv_send-$version-win32" &&
 mkdir "tlv_send-$version-selftest" && cp "$here/tools/release/selftest/README.txt" "tlv_send-$version-selftest/" &&
 zip -q -r "tlv_send-$version-selftest.zip" "tlv_send-$version-selftest" &&
 sha256sum "tlv_send-$version-win32.zip" "tlv_send-$version-selftest.zip" >SHA256SUMS)
gh_release="$work/gh-release"   # the stand-in's release: assets/, and draft while it is one
cat >"$work/bin/gh" <<GH
#!/bin/sh
# A stand-in for the gh CLI's release commands: notes each call, and keeps one
# release in $gh_release (its files, and a mark while it is a draft); it
# refuses new files on a published release, as the service does where
# releases are immutable.
echo "gh \$*" | tr '\n' ' ' | sed 's/ \$//' >>"$work/gh.log"
echo >>"$work/gh.log"
what="\$1 \$2"
shift 3
draft=""
dir=""
files=""
while [ \$# -gt 0 ]; do
    case \$1 in
    --repo|--title|--notes|--json|--jq) shift 2 ;;
    --dir) dir=\$2; shift 2 ;;
    --draft=*) draft=\${1#--draft=}; shift ;;
    --*) shift ;;
    *) files="\$files \$1"; shift ;;
    esac
done
case \$what in
"release view")
    [ -d "$gh_release" ] || { echo "release not found" >&2; exit 1; }
    if [ -f "$gh_release/draft" ]; then echo true; else echo false; fi ;;
"release create")
    [ ! -d "$gh_release" ] || { echo "a release with the same tag name already exists" >&2; exit 1; }
    mkdir -p "$gh_release/assets" && cp \$files "$gh_release/assets/" ;;
"release upload")
    [ -f "$gh_release/draft" ] || { echo "HTTP 422: Cannot upload assets to an immutable release" >&2; exit 1; }
    cp \$files "$gh_release/assets/" ;;
"release edit")
    [ "\$draft" != false ] || rm -f "$gh_release/draft" ;;
"release download")
    cp "$gh_release/assets/"* "\$dir/" ;;
*) echo "the stand-in gh knows no \$what" >&2; exit 1 ;;
esac
GH
chmod +x "$work/bin/gh"
verdicts="$work/verdicts"
for machine in windows-2022 windows-2025 windows-11-arm; do
    echo "passed: unattended.bat: 2 passed, 0 failed, 0 skipped" >"$verdicts/unattended-$machine.txt"
done
cp "$verdicts/kit-passed.txt" "$verdicts/kit-windows-2022.txt"
cp "$verdicts/kit-blocked.txt" "$verdicts/kit-windows-11-arm.txt"
publish() {   # name machines [folder]: runs publish_release.sh, output in $work/name.txt, status in $status, gh's calls in $work/gh.log
    status=0
    : >"$work/gh.log"
    PATH="$work/bin:$PATH" GITHUB_REPOSITORY=tlv/check sh "$here/tools/ci/publish_release.sh" "v$version" "${3:-$release}" \
        "$verdicts" "$2" >"$work/$1.txt" 2>&1 || status=$?
}
asked() {   # what gh was asked, one call a line: its two words and the flags that matter here
    sed -E 's/^gh (release [a-z]+) .*/\1/' "$work/gh.log" | tr '\n' ';'
}
published_as_made() {   # the stand-in's release is published and holds this run's three files, byte for byte
    [ ! -f "$gh_release/draft" ] || return 1
    for file in "tlv_send-$version-win32.zip" "tlv_send-$version-selftest.zip" SHA256SUMS; do
        cmp -s "$release/$file" "$gh_release/assets/$file" || return 1
    done
}
# A blocked machine and a missing verdict: no release, each machine named, gh not asked.
publish release-blocked "windows-2022 windows-2025 windows-11-arm"
if [ "$status" = 1 ] && [ ! -s "$work/gh.log" ] &&
   says release-blocked "    windows-11-arm gave no result: its kit job says \"blocked: selftest.bat: 1 passed, 0 failed, 0 skipped, 1 blocked\"" &&
   says release-blocked "    windows-2025 gave no result: no verdict of its kit job (kit-windows-2025.txt)" &&
   ! grep -q windows-2022 "$work/release-blocked.txt"; then
    ok "publish_release.sh after a blocked run: refuses, naming windows-11-arm (blocked) and windows-2025 (no verdict), and asks gh nothing"
else
    fail "publish_release.sh after a blocked run: exit status $status, gh asked [$(cat "$work/gh.log")], output:"
    cat "$work/release-blocked.txt"
fi
# Skips the kit's README does not expect for a machine's Windows and processor: no release, each named; the expected ones pass.
arm64_11="Windows: Windows 11 Pro 24H2 (version 10.0 build 26100), 64-bit, processor ARM64, this program x86 (emulated)"
arm64_10="Windows: Windows 10 Pro 22H2 (version 10.0 build 19045), 64-bit, processor ARM64, this program x86 (emulated)"
x64_unknown="SKIPPED  64-bit receiver: every test -- [x64-unknown] the test program gave no answer whether this Windows runs x64 programs (exit code 2)"
icons_wine="SKIPPED  32-bit receiver: BoxIcons.ShowTheExpectedPictures -- [wine] another program's icon cannot be drawn here: every box's icon is checked to be there, its picture is not"
printf '%s\n' "passed: selftest.bat: 1 passed, 0 failed, 3 skipped" "$arm64_11" "desktop kind: seen -- boxes checked on screen" \
    "$skip_kit" "$x64_unknown" "$icons_wine" >"$verdicts/kit-windows-2025.txt"
printf '%s\n' "passed: selftest.bat: 1 passed, 0 failed, 2 skipped" "$arm64_10" "desktop kind: seen -- boxes checked on screen" \
    "$skip_kit" "SKIPPED  64-bit receiver: every test -- [no-x64] this Windows runs no x64 programs" >"$verdicts/kit-windows-10-arm.txt"
cp "$verdicts/unattended-windows-2022.txt" "$verdicts/unattended-windows-10-arm.txt"
rm -rf "$gh_release"
publish release-skips "windows-2025 windows-10-arm"
if [ "$status" = 1 ] && [ ! -s "$work/gh.log" ] &&
   says release-skips "    windows-2025 skipped what the kit's README.txt does not expect on ${arm64_11#Windows: }: $x64_unknown" &&
   says release-skips "    windows-2025 skipped what the kit's README.txt does not expect on ${arm64_11#Windows: }: $icons_wine" &&
   [ "$(grep -c "^    " "$work/release-skips.txt")" = 2 ]; then
    ok "publish_release.sh refuses a machine whose kit skipped what its README does not expect there (the 64-bit receiver on Windows 11 on ARM64, the icons on a seen desktop), naming each skip; Windows 10 on ARM64's 64-bit receiver and the [kit] skips pass"
else
    fail "publish_release.sh with skips the README does not expect: exit status $status, gh asked [$(cat "$work/gh.log")], output:"
    cat "$work/release-skips.txt"
fi
# No release yet: it is created with the three files, published.
rm -rf "$gh_release"
publish release-first "windows-2022"
if [ "$status" = 0 ] && [ "$(asked)" = "release view;release create;" ] && published_as_made &&
   grep -q "^gh release create v$version --repo tlv/check --verify-tag --title tlv_send $version --notes " "$work/gh.log" &&
   grep -qF " - windows-2022: selftest.bat: 1 passed, 0 failed, 2 skipped; box texts checked on standard error: no desktop; unattended.bat: 2 passed, 0 failed, 0 skipped; on ${windows_fact#Windows: } " "$work/gh.log"; then
    ok "publish_release.sh with every verdict passed and no release: creates it with the three files, its notes saying per machine what the kit showed (here: box texts checked on standard error: no desktop)"
else
    fail "publish_release.sh, no release yet: exit status $status, gh asked [$(asked)], output:"
    cat "$work/release-first.txt"
fi
# Run again on the published release with the same files: left as it is, the job green.
publish release-again "windows-2022"
if [ "$status" = 0 ] && [ "$(asked)" = "release view;release download;" ] && published_as_made &&
   says release-again "v$version is already published with these three files, byte for byte: left as it is"; then
    ok "publish_release.sh run again on its published release, the same bytes: downloads and compares, leaves it as it is, succeeds"
else
    fail "publish_release.sh run again on its published release: exit status $status, gh asked [$(asked)], output:"
    cat "$work/release-again.txt"
fi
# A draft left by a run killed mid-upload, with one file of three: its files replaced, then published.
rm -rf "$gh_release"
mkdir -p "$gh_release/assets"
: >"$gh_release/draft"
head -c 10 "$release/tlv_send-$version-win32.zip" >"$gh_release/assets/tlv_send-$version-win32.zip"
publish release-draft "windows-2022"
if [ "$status" = 0 ] && [ "$(asked)" = "release view;release upload;release edit;" ] && published_as_made &&
   grep -q "^gh release upload v$version --repo tlv/check --clobber " "$work/gh.log" &&
   grep -q "^gh release edit .* --draft=false$" "$work/gh.log"; then
    ok "publish_release.sh on a draft an earlier run left: uploads the three files (--clobber, a draft's), then publishes it (--draft=false)"
else
    fail "publish_release.sh on a draft left behind: exit status $status, gh asked [$(cat "$work/gh.log")], draft still: $([ -f "$gh_release/draft" ] && echo yes || echo no), output:"
    cat "$work/release-draft.txt"
fi
# A published release whose SHA256SUMS differs: fails naming it, replaces nothing.
echo "another run's sums" >"$gh_release/assets/SHA256SUMS"
publish release-differs "windows-2022"
if [ "$status" = 1 ] && [ "$(asked)" = "release view;release download;" ] &&
   grep -q "^    SHA256SUMS: differs from this run's (published SHA-256 " "$work/release-differs.txt" &&
   ! grep -q "tlv_send-$version-.*: differs" "$work/release-differs.txt" &&
   [ "$(cat "$gh_release/assets/SHA256SUMS")" = "another run's sums" ]; then
    ok "publish_release.sh on a published release whose SHA256SUMS differs: fails naming SHA256SUMS, and replaces none of its files"
else
    fail "publish_release.sh on a published release with other files: exit status $status, gh asked [$(cat "$work/gh.log")], output:"
    cat "$work/release-differs.txt"
fi
# A release zip without tlv_send.exe, SHA256SUMS made over it: fails naming the file, not the SHA-256 of nothing in the notes.
hollow="$work/release-hollow"
mkdir -p "$hollow/tlv_send-$version-win32"
echo "no program" >"$hollow/tlv_send-$version-win32/README.txt"
cp "$release/tlv_send-$version-selftest.zip" "$hollow/"
(cd "$hollow" && zip -q -r "tlv_send-$version-win32.zip" "tlv_send-$version-win32" &&
 sha256sum "tlv_send-$version-win32.zip" "tlv_send-$version-selftest.zip" >SHA256SUMS)
rm -rf "$gh_release"
publish release-hollow "windows-2022" "$hollow"
if [ "$status" = 1 ] && [ ! -s "$work/gh.log" ] &&
   grep -q "^publish_release: tlv_send-$version-win32.zip holds no tlv_send-$version-win32/tlv_send.exe" "$work/release-hollow.txt"; then
    ok "publish_release.sh with a zip that holds no tlv_send.exe: fails naming it, and asks gh nothing"
else
    fail "publish_release.sh with a zip that holds no tlv_send.exe: exit status $status, gh asked [$(cat "$work/gh.log")], output:"
    cat "$work/release-hollow.txt"
fi

# (d) The kit's unattended.bat, through the job, under Wine's own schtasks:
# it cannot run a task as SYSTEM, so the script must say so, fail the job,
# leave no task behind (it deletes it) and write nothing but its results
# file, in the kit's folder.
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

# (e) unattended.bat's failure paths, with a stand-in schtasks.exe found
# first on the PATH, in a copy of the kit each. Each row: the stand-in's
# answers (the task's last result, and whether /run starts the task, here as
# this user), the seconds the script waits (for a task that starts, enough
# for a loaded machine to start it, so that its file is there), and the
# reason each case's line must give. The stand-in ends a task as the service
# does (its last result becomes 267014): a last result read, or a query
# taken, after /end fails each row (its reason, or the 267014 below it).
mkdir -p "$work/schtasks"
x86_64-w64-mingw32-gcc -Os -s -o "$work/schtasks/schtasks.exe" "$here/tools/ci/schtasks_stand_in.c" >"$work/schtasks.log" 2>&1 ||
    { cat "$work/schtasks.log"; fail "the stand-in schtasks.exe could not be built"; }
while IFS='	' read -r name last starts wait reason; do
    case $name in ''|'#'*) continue ;; esac
    copy="$work/unattended-$name/$(basename "$kit")"
    mkdir -p "$(dirname "$copy")"
    cp -r "$kit" "$copy"
    rm -f "$copy/unattended-results.txt"
    bin="$work/unattended-$name/bin"
    mkdir -p "$bin"
    cp "$work/schtasks/schtasks.exe" "$bin/"
    # Its answers: the queries give this last result until the task is
    # ended, and 267014 after /end; /run starts the case that /create last
    # named, or nothing.
    printf '%s\r\n' "$last" >"$bin/last.txt"
    if [ "$starts" = yes ]; then
        {
            echo "@echo off"
            echo "rem The task, as the stand-in schtasks /run starts it, for the case /create named."
            printf 'call "%s\\unattended.bat" --as-task %%1\n' "$(windows "$copy")"
        } | sed 's/$/\r/' >"$bin/run.cmd"
    fi
    path_first=$(windows "$bin")
    seconds=$wait
    run_job "unattended-$name" unattended "$copy" ""
    path_first=""
    seconds=""
    tr -d '\r' <"$copy/unattended-results.txt" >"$work/unattended-$name-results.txt" 2>/dev/null || : >"$work/unattended-$name-results.txt"
    lines_ok=yes
    for case in InvalidCommandWord NoIndexFile; do
        # Its own line, then the task's query output below it.
        awk -v line="FAILED   unattended: TaskAsSystem.$case -- $reason" -v last="    Last Result:   $last" '
            $0 == line { found = 1; next } found && $0 == last { queried = 1 } found && !/^    / { found = 0 }
            END { exit !queried }' "$work/unattended-$name-results.txt" || lines_ok=no
    done
    if [ "$status" = 1 ] && [ "$lines_ok" = yes ] &&
       says "unattended-$name" "::error title=unattended.bat failed::0 passed, 2 failed, 0 skipped (the failed tests are above and in the artifact unattended-results.txt)"; then
        ok "unattended.bat, a task whose last result is $last (/run starts it: $starts): each case's line says \"$reason\", the task's query below it; the job fails"
    else
        fail "unattended.bat, a stand-in schtasks with last result $last: job status $status; unattended-results.txt:"
        cat "$work/unattended-$name-results.txt"
        tail -n 5 "$work/unattended-$name.txt"
    fi
    # The task's trigger holds no date or time, whose format follows the locale.
    created=$(tr -d '\r' <"$bin/created.txt" 2>/dev/null || true)
    if [ "$(printf '%s\n' "$created" | grep -c '/create .*/ru SYSTEM .*/sc onstart ')" = 2 ] &&
       ! printf '%s\n' "$created" | grep -qiE ' /(st|sd|et|ed) '; then
        [ "$name" != never-started ] || ok "unattended.bat registers its task with /sc onstart and no /st or /sd: nothing in it depends on the locale"
    else
        fail "unattended.bat registers its task with a date or time, or without /sc onstart: $created"
    fi
done <<'TABLE'
# stand-in	last	/run	wait	reason
never-started	267011	no	2	the task never started within 2 s of schtasks /run: its last result is 267011, has not run
last-result-1	1	no	2	the task ended with last result 1 before it began the case: SYSTEM could not start this file or enter unattended-scratch
sender-waits	267009	yes	15	the sender did not end within 15 s of schtasks /run: a box waits where no one can see it
still-running	267009	no	2	the task started but did not begin the case within 2 s: it is still running, last result 267009
TABLE

# (f) The build job's failure artifact: a failure forced here under Wine (a
# ctest test whose Windows program fails, and a check's kept work folder with
# a Wine prefix in it), gathered by tools/ci/keep_failure.sh into the folder
# the workflow uploads; each file must be where the upload's path names it.
checkout="$work/failed-job"
mkdir -p "$checkout/build/forced" "$work/tmp/tlv-forced-check.000000/wine/drive_c"
cat >"$checkout/build/forced/CTestTestfile.cmake" <<CTEST
# A test that fails under Wine, for the failure artifact's check.
add_test(forced_failure_under_wine "$here/tools/wine/run.sh" cmd /c "echo forced failure & exit 3")
set_tests_properties(forced_failure_under_wine PROPERTIES ENVIRONMENT "TLV_WINEPREFIX=$prefix")
CTEST
(cd "$checkout/build/forced" && ctest --output-on-failure) >"$checkout/build/test-forced.log" 2>&1 &&
    fail "the forced ctest failure did not fail"
echo "a kept output" >"$work/tmp/tlv-forced-check.000000/out.txt"
: >"$work/tmp/tlv-forced-check.000000/wine/system.reg"
sh "$here/tools/ci/keep_failure.sh" "$checkout" "$work/tmp" >"$work/keep-failure.txt" 2>&1
upload=$(python3 - "$workflow" <<'PY'
import sys, yaml
steps = yaml.safe_load(open(sys.argv[1]))["jobs"]["build"]["steps"]
print(" ".join(s["with"]["path"] for s in steps
               if s.get("uses", "").startswith("actions/upload-artifact@") and "failure()" in s.get("if", "")))
PY
)
kept="$checkout/${upload%/}"
missing=""
for file in ctest/forced/LastTest.log logs/test-forced.log kept/tlv-forced-check.000000/out.txt contents.txt; do
    [ -s "$kept/$file" ] || missing="$missing $file"
done
grep -q "forced failure" "$kept/ctest/forced/LastTest.log" 2>/dev/null || missing="$missing (LastTest.log without the test's output)"
[ ! -e "$kept/kept/tlv-forced-check.000000/wine" ] || missing="$missing (the Wine prefix, which must be left out)"
. "$here/tools/wine/tree.conf"
[ ! -f "$TLV_WINE_TREE.log" ] || [ -s "$kept/wine-tree.log" ] || missing="$missing wine-tree.log"
grep -q "run: sh tools/ci/keep_failure.sh \. /tmp$" "$workflow" || missing="$missing (ci.yml does not run tools/ci/keep_failure.sh . /tmp)"
if [ "$upload" = build/ci/failure/ ] && [ -z "$missing" ]; then
    ok "a failure forced under Wine: the upload on failure ($upload) holds ctest's LastTest.log, the logs, the kept folder without its Wine prefix$([ -f "$TLV_WINE_TREE.log" ] && echo " and the Wine tree's log")"
else
    fail "the failure artifact: upload path [$upload], missing:$missing; keep_failure.sh said:"
    cat "$work/keep-failure.txt"
fi
# Every check that keeps a work folder on failure keeps it where keep_failure.sh looks.
for script in $(grep -l 'mktemp -d /tmp/' "$here"/tools/*.sh "$here"/tools/*/*.sh); do
    name=$(sed -n 's|.*mktemp -d /tmp/\([^ )"]*\).*|\1|p' "$script" | head -n 1)
    case $name in
    tlv-*-check.XXXXXX) ;;
    *) fail "${script#$here/} keeps its work in /tmp/$name, which tools/ci/keep_failure.sh does not gather (tlv-*-check.*)" ;;
    esac
done

# (g) The workflow: actions pinned to commits of majors that run on Node 24,
# the version beside each; uploads that may overwrite; checkouts without
# credentials; the build container's locale and toolchain versions; the
# Windows machines, windows-11-arm where the repository is public; the
# release reading every machine's verdict. The pins, read from each
# action's own repository (its tag and action.yml's runs.using: node24):
python3 - "$workflow" >"$work/workflow.txt" 2>&1 <<'PY' || fail "the workflow's facts:"
import re, sys, yaml
pins = {   # action: {commit: version}
    "actions/checkout": {"d23441a48e516b6c34aea4fa41551a30e30af803": "v6.1.0",
                         "3d3c42e5aac5ba805825da76410c181273ba90b1": "v7.0.1"},
    "actions/upload-artifact": {"b7c566a772e6b6bfb58ed0dc250532a479d7789f": "v6.0.0",
                                "bbbca2ddaa5d8feaa63e36b76fdaad77386f024f": "v7.0.0"},
    "actions/download-artifact": {"37930b1c2abaa49bbe596cd826c3c89aef350131": "v7.0.0",
                                  "3e5f45b2cfb9172054b4087a40e8e0b5a5461e7c": "v8.0.1"},
}
text = open(sys.argv[1]).read()
flow = yaml.safe_load(text)
bad = []
for line in text.splitlines():
    m = re.search(r"uses:\s*(\S+)", line)
    if not m:
        continue
    action, _, ref = m.group(1).partition("@")
    comment = re.search(r"#\s*(v\S+)\s*$", line)
    if pins.get(action, {}).get(ref) is None:
        bad.append("%s@%s is no pinned commit of a Node 24 major" % (action, ref))
    elif not comment or comment.group(1) != pins[action][ref]:
        bad.append("%s@%s says [%s], not its version %s" % (action, ref, comment and comment.group(1), pins[action][ref]))
steps = [(name, s) for name, job in flow["jobs"].items() for s in job["steps"]]
for name, s in steps:
    uses = s.get("uses", "")
    if uses.startswith("actions/upload-artifact@") and s["with"].get("overwrite") is not True:
        bad.append("%s: the upload %s may not overwrite (a re-run fails)" % (name, s["with"]["name"]))
    if uses.startswith("actions/checkout@") and s.get("with", {}).get("persist-credentials") is not False:
        bad.append("%s: a checkout keeps its credentials" % name)
build = flow["jobs"]["build"]
if build["container"].get("env", {}).get("LANG") != "C.UTF-8":
    bad.append("the build container has no LANG=C.UTF-8")
windows = "${{ fromJSON(needs.build.outputs.windows) }}"
for name in ("kit", "unattended"):
    job = flow["jobs"][name]
    if job["strategy"]["matrix"].get("os") != windows:
        bad.append("%s: its machines are not %s" % (name, windows))
    verdict = [s for s in job["steps"] if s.get("env", {}).get("KIT_JOB_VERDICT")]
    if not verdict or not verdict[0]["env"]["KIT_JOB_VERDICT"].endswith("\\%s-${{ matrix.os }}.txt" % name):
        bad.append("%s: the job writes no verdict %s-MACHINE.txt" % (name, name))
machines = [s for s in build["steps"] if s.get("id") == "machines"]
if not machines or "tools/ci/windows_machines.sh" not in machines[0]["run"] or \
        build["outputs"].get("windows") != "${{ steps.machines.outputs.windows }}" or \
        machines[0]["env"].get("PRIVATE") != "${{ github.event.repository.private }}":
    bad.append("the build job does not give the machines of tools/ci/windows_machines.sh from github.event.repository.private")
release = flow["jobs"]["release"]
runs = " ".join(s.get("run", "") for s in release["steps"])
envs = {k: v for s in release["steps"] for k, v in s.get("env", {}).items()}
if '"$RUNNER_TEMP/verdicts" "$MACHINES"' not in runs or \
        envs.get("MACHINES") != "${{ join(fromJSON(needs.build.outputs.windows), ' ') }}" or \
        not any(s.get("with", {}).get("pattern") == "verdict-*" for s in release["steps"]):
    bad.append("the release does not check every machine's verdict")
print("\n".join(bad) if bad else "ok")
PY
if [ "$(cat "$work/workflow.txt")" = ok ]; then
    ok "ci.yml: every action pinned to a commit of a Node 24 major with its version beside it, every upload may overwrite, no checkout keeps credentials, LANG=C.UTF-8, the machines and verdicts as the scripts take them"
else
    fail "ci.yml:"
    sed 's/^/     /' "$work/workflow.txt"
fi
# (h) The workflow read in Python, as no hang can be forced on the service
# from here: each case a fact that a first red or re-run needs.
workflow_fact() {   # what python_code: the workflow's jobs as "jobs", prints what is wrong, or nothing
    printf '%s\n' "import sys, yaml" "jobs = yaml.safe_load(open(sys.argv[1]))['jobs']" "$2" >"$work/fact.py"
    wrong=$(python3 "$work/fact.py" "$workflow" 2>&1) || wrong="the check itself failed: $wrong"
    if [ -z "$wrong" ]; then ok "ci.yml: $1"; else fail "ci.yml: $1: $wrong"; fi
}
# A hang keeps its logs: the build step's own limit is below the job's, and the failure steps run also when cancelled.
workflow_fact "the build step has a time limit below the job's, and the failure artifact is kept on failure() || cancelled()" '
build = jobs["build"]
step = [s for s in build["steps"] if s.get("run") == "sh tools/ci/build_job.sh"]
if not step or not 0 < step[0].get("timeout-minutes", 0) < build["timeout-minutes"]:
    print("the step running build_job.sh has timeout-minutes %s, not below the job'"'"'s %s" % (step and step[0].get("timeout-minutes"), build["timeout-minutes"]))
for s in build["steps"]:
    if "keep_failure.sh" in s.get("run", "") or s.get("with", {}).get("name") == "build-failure":
        if s.get("if", "").replace(" ", "") != "failure()||cancelled()":
            print("the step %s runs on [%s], not failure() || cancelled()" % (s.get("name") or s["with"]["name"], s.get("if")))'
# Re-runs fetch this run's artifacts: each download names this run with a token, and its job may read actions.
workflow_fact "every download-artifact names this run (run-id) with a token, in a job that grants actions: read" '
for name, job in jobs.items():
    for s in job["steps"]:
        if not s.get("uses", "").startswith("actions/download-artifact@"):
            continue
        w = s["with"]
        if w.get("run-id") != "${{ github.run_id }}" or w.get("github-token") != "${{ github.token }}":
            print("%s: the download %s has run-id [%s] and github-token [%s]" % (name, w.get("name") or w.get("pattern"), w.get("run-id"), w.get("github-token")))
        if job.get("permissions", {}).get("actions") != "read":
            print("%s: downloads by run-id without permissions actions: read" % name)'
# Releases of one tag run one at a time, none cancelled halfway.
workflow_fact "the release runs one at a time per tag (concurrency on github.ref, cancel-in-progress false)" '
c = jobs["release"].get("concurrency")
if not isinstance(c, dict) or "github.ref" not in str(c.get("group")) or c.get("cancel-in-progress") is not False:
    print("its concurrency is [%s]" % (c,))'
# The machine list's step fails on the script's own error, run as the service runs it (its shell: with -e; bash adds pipefail).
python3 - "$workflow" >"$work/machines-step.sh" <<'PY'
import sys, yaml
step = [s for s in yaml.safe_load(open(sys.argv[1]))["jobs"]["build"]["steps"] if s.get("id") == "machines"][0]
print({"bash": "bash --noprofile --norc -eo pipefail", "sh": "sh -e", None: "bash -e"}.get(step.get("shell"), "unknown"))
print(step["run"])
PY
machines_shell=$(head -n 1 "$work/machines-step.sh")
sed 1d "$work/machines-step.sh" >"$work/machines-run.sh"
machines_step() {   # private: runs the step in the checkout, status in $status, its output in $work/machines-output.txt
    : >"$work/machines-output.txt"
    status=0
    (cd "$here" && PRIVATE=$1 GITHUB_OUTPUT="$work/machines-output.txt" $machines_shell "$work/machines-run.sh") >/dev/null 2>&1 || status=$?
}
machines_step ""
unsaid=$status
machines_step false
if [ "$unsaid" != 0 ] && [ "$status" = 0 ] &&
   [ "$(cat "$work/machines-output.txt")" = 'windows=["windows-2022","windows-2025","windows-11-arm"]' ]; then
    ok "ci.yml: the machines step ($machines_shell) fails when windows_machines.sh fails (status $unsaid), and gives its list when it works"
else
    fail "ci.yml: the machines step ($machines_shell): status $unsaid when windows_machines.sh fails, $status for a public repository, output [$(cat "$work/machines-output.txt")]"
fi
# windows-11-arm, which the service offers to public repositories only.
if [ "$(sh "$here/tools/ci/windows_machines.sh" false)" = '["windows-2022","windows-2025","windows-11-arm"]' ] &&
   [ "$(sh "$here/tools/ci/windows_machines.sh" true)" = '["windows-2022","windows-2025"]' ] &&
   ! sh "$here/tools/ci/windows_machines.sh" "" >/dev/null 2>&1; then
    ok "windows_machines.sh: windows-11-arm in a public repository, the other two in a private one, and no guess when it is not said"
else
    fail "windows_machines.sh: public [$(sh "$here/tools/ci/windows_machines.sh" false 2>&1)], private [$(sh "$here/tools/ci/windows_machines.sh" true 2>&1)]"
fi
# The toolchain's versions, printed by the build job before the test command.
sh "$here/tools/ci/toolchain_versions.sh" >"$work/versions.txt" 2>&1 || fail "toolchain_versions.sh failed"
missing=""
for tool in MinGW-w64 binutils CMake Wine Node; do
    grep -qE "^${tool}[ :(].*[0-9]+\.[0-9]+" "$work/versions.txt" || missing="$missing $tool"
done
if [ -z "$missing" ] && grep -q "not installed" "$work/versions.txt"; then missing="$missing (a package not installed)"; fi
order=$(grep -nE '^sh tools/(ci/toolchain_versions|test)\.sh$' "$here/tools/ci/build_job.sh" | cut -d: -f2 | tr '\n' ' ')
if [ -z "$missing" ] && [ "$order" = "sh tools/ci/toolchain_versions.sh sh tools/test.sh " ]; then
    ok "the build job prints the versions of MinGW-w64, binutils, CMake, Wine and Node before the test command"
else
    fail "toolchain versions: missing [$missing], build_job.sh runs [$order]; it printed:"
    cat "$work/versions.txt"
fi

[ "$failures" -eq 0 ]

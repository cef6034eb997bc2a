#!/bin/sh
# Checks the self-test kit as a Windows user uses it: unpacked into a folder with blanks and non-ASCII letters, run by cmd alone under Wine (through the CI workflow's kit job), its result read; and made again elsewhere, byte for byte.
# Usage: tools/release/check_selftest_kit.sh [--kit=ZIP] BUILD_I686 BUILD_X86_64
#
# BUILD_I686 and BUILD_X86_64 are the tested windows-i686 and windows-x86_64
# build folders. The kit is made from them into BUILD_I686, beside the release
# zip, unless --kit=ZIP names one already made. It runs whole once, through
# the CI workflow's kit job, under a Wine whose Z:\usr\share can be written:
# it needs 0 failed and exactly the skips the kit's README.txt names for such
# a Wine, each with its reason, and no file left, changed or taken away
# outside the kit's folder. Short runs under the project's Wine, whose
# Z:\usr\share is read-only, then run the case that needs such a folder, and
# answer as Windows 10 on ARM64 (the test program's stand-in answers,
# TLV_SYSTEM_ANSWERS), which must skip the 64-bit receiver saying why, and
# as Windows 11 on ARM64, which must run it. Prints one line per check and
# exits non-zero on any failure.
set -eu
kit_zip=""
case "${1:-}" in --kit=*) kit_zip=${1#--kit=}; shift ;; esac
if [ $# -ne 2 ] || [ ! -f "$1/CMakeCache.txt" ] || [ ! -f "$2/CMakeCache.txt" ]; then
    echo "usage: $0 [--kit=ZIP] BUILD_I686 BUILD_X86_64   (configured and built windows-i686 and windows-x86_64 folders)" >&2
    exit 2
fi
started=$(date +%s)
here=$(cd "$(dirname "$0")/../.." && pwd)
i686=$(cd "$1" && pwd)
x86_64=$(cd "$2" && pwd)
# The sources of those builds: the copy below must be of these, not of wherever this script lies.
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$i686/CMakeCache.txt")
exe="$i686/tlv_send.exe"
e2e_32="$i686/tests/sender_e2e_test.exe"
e2e_64="$x86_64/tests/sender_e2e_test.exe"
receiver="$i686/tlv_receiver.exe"
for file in "$exe" "$e2e_32" "$e2e_64" "$receiver"; do
    [ -f "$file" ] || { echo "check_selftest_kit: no $file; build and test both folders first" >&2; exit 2; }
done

work=$(mktemp -d /tmp/tlv-kit-check.XXXXXX)
failures=0
servers=""
rebuild_pid=""
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
. "$(dirname "$0")/package_checks.sh"
sha() { sha256sum "$1" | cut -d' ' -f1; }
finish() {
    for running in $servers; do TLV_WINEPREFIX="$running" "$here/tools/wine/run.sh" --server -k 2>/dev/null || true; done
    [ -z "$rebuild_pid" ] || kill "$rebuild_pid" 2>/dev/null || true
    echo "check_selftest_kit: $failures failure(s) in $(($(date +%s) - started)) s"
    if [ "$failures" -eq 0 ]; then rm -rf "$work"; else echo "check_selftest_kit: logs, the unpacked kit and copies kept in $work"; fi
}
trap finish EXIT
# Killed or interrupted, it still ends its servers, and with them their programs.
trap 'exit 130' INT
trap 'exit 143' TERM

make_kit() {   # source_dir build_i686 build_x86_64 out_dir log_file; prints the zip's path
    if ! python3 "$1/tools/release/make_selftest_kit.py" --source "$1" --exe "$2/tlv_send.exe" \
            --e2e-32 "$2/tests/sender_e2e_test.exe" --e2e-64 "$3/tests/sender_e2e_test.exe" \
            --receiver "$2/tlv_receiver.exe" --out-dir "$4" >"$5" 2>&1; then
        cat "$5"
        return 1
    fi
    sed -n 's/^self-test kit: //p' "$5"
}

# (a) The kit, made from the tested build folders as the build makes it.
if [ -z "$kit_zip" ]; then
    zip=$(make_kit "$source" "$i686" "$x86_64" "$i686" "$work/kit.log") || { fail "making the kit failed"; exit 1; }
    ok "kit made from $i686 and $x86_64: $zip (sha256 $(sha "$zip"))"
else
    zip=$(cd "$(dirname "$kit_zip")" && pwd)/$(basename "$kit_zip")
    [ -f "$zip" ] || { fail "no kit at $kit_zip"; exit 1; }
    ok "kit taken as given: $zip (sha256 $(sha "$zip"))"
fi

# The rebuild of (e), from a copy of the sources in another folder, runs
# beside the kit's runs, at a lower priority: the runs under Wine, which
# the check waits for, go first, and the compiler takes what they leave.
# Tracked and untracked (not ignored) files as they are in the working tree;
# build/ is ignored. The copy is no git checkout: it gets the commit time from
# here, as a release build would.
if [ -z "$kit_zip" ]; then
    epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct)}
    copy="$work/elsewhere/tlv-sources"
    copy_sources "$source" "$copy"
    (cmake --preset windows-i686 -S "$copy" -B "$copy/b32" >"$work/copy-build.log" 2>&1 &&
     nice -n 10 cmake --build "$copy/b32" --target tlv_send tlv_receiver sender_e2e_test >>"$work/copy-build.log" 2>&1 &&
     cmake --preset windows-x86_64 -S "$copy" -B "$copy/b64" -DTLV_SHIPPED_EXE="$copy/b32/tlv_send.exe" >>"$work/copy-build.log" 2>&1 &&
     nice -n 10 cmake --build "$copy/b64" --target sender_e2e_test >>"$work/copy-build.log" 2>&1 &&
     SOURCE_DATE_EPOCH=$epoch make_kit "$copy" "$copy/b32" "$copy/b64" "$work/elsewhere" "$work/copy-kit.log" >/dev/null) &
    rebuild_pid=$!
fi

# (b) Unpacked as a user unpacks it, into a folder whose name has blanks and
# letters that no single ANSI code page holds together.
folder="$work/Prüfung Тест 検査"
mkdir -p "$folder"
unpack_one_folder "$zip" "$folder"
kit="$folder/$top"
check_sums "$kit"
kit_sha=$(sha "$kit/tlv_send.exe")
if cmp -s "$kit/tlv_send.exe" "$exe"; then
    ok "the kit's tlv_send.exe is $exe byte for byte (sha256 $kit_sha)"
else
    fail "the kit's tlv_send.exe (sha256 $kit_sha) differs from $exe (sha256 $(sha "$exe"))"
fi
release_zip="$i686/$(echo "$top" | sed 's/-selftest$/-win32/').zip"
if [ -f "$release_zip" ]; then
    if [ "$(unzip -p "$release_zip" "$(basename "$release_zip" .zip)/tlv_send.exe" | sha256sum | cut -d' ' -f1)" = "$kit_sha" ]; then
        ok "the kit's tlv_send.exe is the one in $(basename "$release_zip")"
    else
        fail "the kit's tlv_send.exe is not the one in $release_zip"
    fi
fi
for text in selftest.bat README.txt LICENSE.txt; do
    check_crlf "$kit/$text"
done

# (c) The kit run as a user runs it: cmd starts selftest.bat in the kit's
# folder, in a fresh Wine prefix of this check's own, with no drive letter
# mapped, no variable of the project's set and no file outside the kit. Only
# the launcher's own variables pass (PATH for bubblewrap, the prefix and tree
# it uses) and a UTF-8 locale, through which Wine maps the folder's name.
#
# Once whole, under a Wine whose Z:\usr\share this user may write, as
# another Wine run as root may let it (a folder of this check's own, seen
# there writable: TLV_WINE_WRITABLE_USR_SHARE in tools/wine/run.sh), through
# the CI workflow's kit job: it must end "0 failed" and leave no file
# outside the kit's folder, where any folder could be written. Then short
# runs of the same kit under the project's Wine, whose Z:\usr\share is its
# read-only tree, in a prefix of their own: the case that needs such a
# folder, and the kit answering for other machines.
prefix="$work/wine"
writable_prefix="$work/wine-writable"
usr_share=""    # TLV_WINE_WRITABLE_USR_SHARE of the writable Wine's runs
for made in "$prefix" "$writable_prefix"; do
    "$here/tools/wine/prefix.sh" "$made" null "$here/build/wineprefix-template" >"$work/prefix.log" 2>&1 ||
        { cat "$work/prefix.log"; fail "no Wine prefix could be made in $made"; exit 1; }
done
refused=""    # TLV_REFUSED_START_ERROR for the refused-start cases below
answers=""    # TLV_SYSTEM_ANSWERS, the test program's stand-in for the system's machine and version
filter=""     # GTEST_FILTER, which keeps a run's suites to the cases named
# A short run answers as Windows 10 on ARM64 (no GetMachineTypeAttributes,
# build 19045), which emulates no x64 programs: it must skip the 64-bit
# receiver, saying why.
no_x64_answers="IsWow64Process2=ARM64,GetMachineTypeAttributes=missing,RtlGetVersion=10.0.19045"
# A short run answers as Windows 11 on ARM64, whose x64 programs run through
# emulation: its 64-bit receiver must run all the same.
arm64_answers="IsWow64Process2=ARM64,GetMachineTypeAttributes=user,RtlGetVersion=10.0.26100"
wine() {
    env -i PATH="$PATH" LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 TLV_WINEPREFIX="$prefix" \
        ${TLV_WINE_TREE:+TLV_WINE_TREE="$TLV_WINE_TREE"} ${refused:+TLV_REFUSED_START_ERROR="$refused"} \
        ${usr_share:+TLV_WINE_WRITABLE_USR_SHARE="$usr_share"} ${answers:+TLV_SYSTEM_ANSWERS="$answers"} \
        ${filter:+GTEST_FILTER="$filter"} "$here/tools/wine/run.sh" "$@"
}
writable_wine() {   # the same, under the Wine whose Z:\usr\share can be written
    (prefix=$writable_prefix; usr_share="$work/usr-share"; wine "$@")
}
in_kit() {   # runs a command line in the kit's folder, as a user at a prompt there
    (cd "$work" && wine cmd /c cd /d "$windows_kit" "&&" "$@" </dev/null)
}
mkdir "$work/usr-share"
wine --server -p
servers="$prefix"
writable_wine --server -p
servers="$servers $writable_prefix"
# Wine's own background services start with the first program and keep its output open.
wine cmd /c exit >/dev/null 2>&1 </dev/null
writable_wine cmd /c exit >/dev/null 2>&1 </dev/null
windows_kit="Z:$(printf '%s' "$kit" | tr / '\\')"

# The writable Wine is what it stands for: a file made in its Z:\usr\share
# lands in the check's folder.
writable_wine cmd /c "echo probe>Z:\\usr\\share\\tlv-kit-check-probe.txt" >/dev/null 2>&1 </dev/null || true
if [ -f "$work/usr-share/tlv-kit-check-probe.txt" ]; then
    ok "under the writable Wine, Z:\\usr\\share can be written: a file made there lands in $work/usr-share"
    rm -f "$work/usr-share/tlv-kit-check-probe.txt"
else
    fail "under the writable Wine, a file made in Z:\\usr\\share did not land in $work/usr-share"
fi

# What lies in the places a run could touch besides its kit's folder: each
# prefix's drive C: (the Windows temporary folder, the user's profile, the
# system folders) and its drive letters, the writable Z:\usr\share, and the
# folder each kit lies in. Files by size and SHA-256, links by target, folders
# by name; no times, which Wine's own work on a folder changes.
listing() {   # folder [name at its top left out]
    (cd "$1" && find . -mindepth 1 ${2:+-path "./$2" -prune -o} \( -type d -printf 'folder %P\n' -o \
        -type l -printf 'link   %P -> %l\n' -o -type f -printf 'file   %P %s ' -exec sha256sum {} \; \) |
        sed 's/ \([0-9a-f]\{64\}\)  .*$/ \1/' | sort)
}
list_places() {   # output file
    for place in "$prefix/drive_c" "$prefix/dosdevices" "$writable_prefix/drive_c" "$writable_prefix/dosdevices" \
        "$work/usr-share"; do
        listing "$place" | sed "s|^[a-z]* *|&$place/|"
    done >"$1"
    listing "$folder" "$top" | sed "s|^[a-z]* *|&$folder/|" >>"$1"
}
list_places "$work/places-before.txt"

# tools/wine/run.sh cannot start in a folder with blanks in its name, so cmd goes
# there itself first, as a user at a command prompt would. As the CI
# workflow's kit job runs it: through tools\ci\kit_job.cmd, which calls
# selftest.bat in the kit's folder and writes the notice, the step summary
# and the verdict checked in (d1).
run_started=$(date +%s)
status=0
job_summary="$work/job-summary.md"
job_verdict="$work/job-verdict.txt"
(cd "$work" && env -i PATH="$PATH" LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 TLV_WINEPREFIX="$writable_prefix" \
    ${TLV_WINE_TREE:+TLV_WINE_TREE="$TLV_WINE_TREE"} TLV_WINE_WRITABLE_USR_SHARE="$work/usr-share" \
    GITHUB_STEP_SUMMARY="Z:$(echo "$job_summary" | tr / '\\')" \
    KIT_JOB_VERDICT="Z:$(echo "$job_verdict" | tr / '\\')" "$here/tools/wine/run.sh" \
    cmd /d /c "Z:$(echo "$here/tools/ci/kit_job.cmd" | tr / '\\')" selftest "$windows_kit" </dev/null >"$work/job.out" 2>&1) ||
    status=$?
# What selftest.bat itself printed: the job's lines between its own two.
tr -d '\r' <"$work/job.out" | sed '/^== selftest.bat in /d; /^== selftest.bat ended with exit status /,$d' >"$work/selftest.out"
run_seconds=$(($(date +%s) - run_started))
closing=$(tr -d '\r' <"$work/selftest.out" | grep -v '^[[:space:]]*$' | tail -n 1)
echo "     kit run under the writable Wine, through the kit job: $run_seconds s, exit status $status, closing line: $closing"
results="$kit/selftest-results.txt"
passed=$(echo "$closing" | sed -n 's/^\([0-9]*\) passed, [0-9]* failed, [0-9]* skipped$/\1/p')
failed=$(echo "$closing" | sed -n 's/^[0-9]* passed, \([0-9]*\) failed, [0-9]* skipped$/\1/p')
if [ -z "$passed" ]; then
    fail "the run did not end with \"N passed, N failed, N skipped\" (see $work/selftest.out)"
    exit 1
fi
if [ "$failed" = 0 ] && [ "$passed" -gt 0 ] && [ "$status" = 0 ]; then
    ok "cmd /c selftest.bat: $closing, exit status 0"
else
    fail "cmd /c selftest.bat: $closing, exit status $status; failures:"
    tr -d '\r' <"$results" 2>/dev/null | awk '/^FAILED/ { shown = 1; print; next } /^    / { if (shown) print; next } { shown = 0 }' |
        head -n 40 || true
fi

# (d) What the results file says.
if [ ! -f "$results" ]; then
    fail "no selftest-results.txt in the kit's folder"
    exit 1
fi
tr -d '\r' <"$results" >"$work/results.txt"
if [ "$(tail -n 1 "$work/results.txt")" = "$closing" ]; then
    ok "selftest-results.txt ends with the closing line"
else
    fail "selftest-results.txt ends with \"$(tail -n 1 "$work/results.txt")\", not the closing line"
fi
for run in "32-bit receiver" "64-bit receiver"; do
    summary=$(sed -n "s/^END $run: //p" "$work/results.txt")
    count() { grep -c "^$1 *$run: " "$work/results.txt" || true; }
    counted="$(count PASSED) passed, $(count FAILED) failed, $(count SKIPPED) skipped"
    if grep -q "^BEGIN $run\$" "$work/results.txt" && [ "$summary" = "$counted" ]; then
        ok "$run: the run began and ended, $summary, one line per test"
    else
        fail "$run: began/ended [$(grep -c "^BEGIN $run\$" "$work/results.txt" || true)], its end says [$summary], its lines count [$counted]"
    fi
done
sums=$(sed -n 's/^sender SHA-256: //p' "$work/results.txt" | sort -u)
if [ "$sums" = "$kit_sha" ] && [ "$(grep -c '^sender SHA-256: ' "$work/results.txt")" = 2 ]; then
    ok "both runs name the SHA-256 of the kit's tlv_send.exe, computed on the Windows side"
else
    fail "the runs name the sender's SHA-256 as [$(echo $sums)], not $kit_sha"
fi
# The facts each run reports (SystemFacts in tests/e2e/run_report.cpp), as
# they must read here. Under Wine a program runs in session 1 of WinSta0, a
# desktop someone sees.
facts="Windows: Windows .*, 64-bit, processor x64, this program (x86 \(WOW64\)|x64)$
x64 programs: run here -- this is x64 Windows$
Wine: [0-9]
system code page: ANSI [0-9]+, OEM [0-9]+
desktop: seen -- window station WinSta0 marked visible, session 1;"
while IFS= read -r fact; do
    if [ "$(grep -cE "^$fact" "$work/results.txt")" = 2 ]; then
        ok "both runs say \"$(grep -m1 -E "^$fact" "$work/results.txt")\""
    else
        fail "the runs do not both say a line like \"$fact\""
    fi
done <<FACTS
$facts
FACTS
# A fact that a run reports and this check does not know, or that the kit's
# README.txt does not name where it says what selftest-results.txt holds,
# would go out unchecked and unexplained. The facts stand between a run's
# "run:" line and its "sender:" line; the README's list is the paragraph
# after "holds:".
readme_holds=$(tr -d '\r' <"$kit/README.txt" | awk '/selftest-results.txt, written beside selftest.bat, holds:/ { on = 1; next }
    on && NF { seen = 1; print; next } on && seen { exit }' | tr '\n' ' ' | tr -s ' ' | tr 'A-Z' 'a-z')
[ -n "$readme_holds" ] || fail "the kit's README.txt no longer says what selftest-results.txt holds"
sed -n '/^run: /,/^sender: /p' "$work/results.txt" | grep -v '^run: \|^sender: ' | sort -u >"$work/facts.txt"
while IFS= read -r line; do
    name=${line%%: *}
    case "
$facts" in
        *"
$name: "*) ;;
        *) fail "the runs report \"$line\", a fact the facts list of tools/release/check_selftest_kit.sh does not know" ;;
    esac
    case "$readme_holds" in
        *"$(echo "$name" | tr 'A-Z' 'a-z')"*) ;;
        *) fail "the runs report the fact \"$name\", which the kit's README.txt does not name where it says what selftest-results.txt holds" ;;
    esac
done <"$work/facts.txt"
[ -s "$work/facts.txt" ] || fail "the runs report no facts between their run: and sender: lines"

# The skips: exactly those README.txt names for Wine, in each run, each with
# its reason, and nothing else. Nothing a run skips may depend on what else
# runs on the machine (the index-file cases read numbers that can name no
# window), so two runs on the same Wine skip the same cases: any other skip,
# or a named one that ran, fails the check and is named.
check_skips() {   # results file (LF line ends), file of the names README.txt gives for that Wine, its name, the receivers run
    : >"$work/expected-skips.txt"
    for bits in $4; do
        sed "s/^/$bits-bit receiver: /" "$2" >>"$work/expected-skips.txt"
    done
    # A receiver this Windows cannot run is skipped whole, in one line.
    for bits in 32 64; do
        case " $4 " in *" $bits "*) ;; *) echo "$bits-bit receiver: every test" >>"$work/expected-skips.txt" ;; esac
    done
    # Checks outside the runs, named with their label.
    tr -d '\r' <"$kit/README.txt" | sed -n '/^Skipped once, before the runs/,/^$/p' |
        sed -n 's/^    \([a-z]*: [A-Za-z].*\)$/\1/p' >>"$work/expected-skips.txt"
    sort -o "$work/expected-skips.txt" "$work/expected-skips.txt"
    sed -n 's/^SKIPPED  \(.*\) -- .*$/\1/p' "$1" | sort >"$work/skips.txt"
    # Every skip says why: its line is "SKIPPED  NAME -- REASON".
    unexplained=$(grep '^SKIPPED' "$1" | grep -cv '^SKIPPED  .* -- ..*$' || true)
    # The run's skip lines themselves, with their reasons, for comparing runs.
    grep '^SKIPPED' "$1" | sort >"$work/skip-lines.txt" || true
    if cmp -s "$work/expected-skips.txt" "$work/skips.txt" && [ "$unexplained" = 0 ]; then
        ok "skipped under $3: exactly the $(wc -l <"$work/expected-skips.txt") README.txt names for it ($(tr '\n' ' ' <"$2")in each run), each with its reason"
    else
        fail "the skips under $3 differ from those README.txt names for it (< named, > skipped):"
        diff "$work/expected-skips.txt" "$work/skips.txt" || true
        [ "$unexplained" = 0 ] || echo "     $unexplained skip line(s) without \" -- REASON\""
    fi
}
# The run was under a Wine whose Z:\usr\share can be written: the skips
# README.txt names for Wine, and those it names for such a Wine.
tr -d '\r' <"$kit/README.txt" | sed -n '/^Skipped under Wine:/,/^$/p' | sed -n 's/^    \([A-Za-z].*\)$/\1/p' >"$work/named.txt"
tr -d '\r' <"$kit/README.txt" | sed -n '/^Skipped also under a Wine/,/^$/p' | sed -n 's/^    \([A-Za-z].*\)$/\1/p' >"$work/named-writable.txt"
if [ ! -s "$work/named.txt" ]; then
    fail "README.txt names no skips under Wine"
elif [ ! -s "$work/named-writable.txt" ]; then
    fail "README.txt names no skips under a Wine whose Z:\\usr\\share can be written"
else
    sort -u "$work/named.txt" "$work/named-writable.txt" >"$work/named-both.txt"
    check_skips "$work/results.txt" "$work/named-both.txt" "the writable Wine" "32 64"
fi
# The sender at lower integrity: Wine has no such levels, so each run must
# say that the case cannot be arranged here, and why, with the levels and
# EnableLUA it read (its note, neither passed nor failed).
integrity_notes=$(grep -cE '^NOTE     (32|64)-bit receiver: a sender at lower integrity: cannot be arranged here -- Wine does not separate integrity levels; receiver [A-Za-z]+ \(0x[0-9A-F]{4}\), EnableLUA .+$' \
    "$work/results.txt" || true)
if [ "$integrity_notes" = 2 ] && [ "$(grep -c 'a sender at lower integrity: ' "$work/results.txt")" = 2 ]; then
    ok "a sender at lower integrity: each run says it cannot be arranged under Wine ($(grep -m1 'a sender at lower integrity: ' "$work/results.txt" | sed 's/^.*; //'))"
else
    fail "a sender at lower integrity: $integrity_notes of the 2 runs say it cannot be arranged under Wine; the runs say:"
    grep 'lower integrity' "$work/results.txt" || echo "     nothing"
fi
# The run's result lines, sorted, by their digest, and its skips with their
# reasons: two runs of the kit on the same Wine print the same.
grep -E '^(PASSED|FAILED|SKIPPED|BLOCKED) ' "$work/results.txt" | sort >"$work/result-lines.txt" || true
echo "     the run's $(wc -l <"$work/result-lines.txt") result lines, sorted: sha256 $(sha "$work/result-lines.txt"); its skips:"
sed 's/^/       /' "$work/skip-lines.txt"
# Smart App Control's state, read where Windows keeps it, in the first lines
# of the run and of its results; here the prefix has no such value.
if tr -d '\r' <"$work/selftest.out" | head -n 4 | grep -qx 'Smart App Control: not on this Windows.' &&
   head -n 3 "$work/results.txt" | grep -qx 'NOTE     Smart App Control: not on this Windows (no VerifiedAndReputablePolicyState)'; then
    ok "the run's first lines and selftest-results.txt say Smart App Control is not on this Windows"
else
    fail "the run's first lines or selftest-results.txt do not say Smart App Control's state (see $work/selftest.out)"
fi

# (d1) The run through the kit job's script, on the real kit's result: its
# status line, the notice, the step summary with the machine the kit saw
# (its Windows and processor, and its desktop), and the verdict the release reads.
tr -d '\r' <"$work/job.out" >"$work/job.txt"
tr -d '\r' <"$job_summary" >"$work/job-summary.txt" 2>/dev/null || : >"$work/job-summary.txt"
windows_fact=$(grep -m1 '^Windows: ' "$work/results.txt" || true)
desktop_fact=$(grep -m1 '^desktop: ' "$work/results.txt" || true)
# Under Wine the desktop is seen; every skip follows, with its reason.
grep '^SKIPPED ' "$work/results.txt" >"$work/skip-lines.txt" || true
skip_count=$(wc -l <"$work/skip-lines.txt")
if [ "$status" = 0 ] && grep -qxF "== selftest.bat ended with exit status 0: $closing" "$work/job.txt" &&
   [ "$(tail -n 1 "$work/job.txt")" = "::notice title=selftest.bat passed::$closing" ] &&
   [ -n "$windows_fact" ] && [ -n "$desktop_fact" ] && [ "$skip_count" -gt 0 ] &&
   [ "$(cat "$work/job-summary.txt")" = "selftest.bat passed: $closing
- $windows_fact
- $desktop_fact
- desktop kind: seen -- boxes checked on screen
- skipped: $skip_count
\`\`\`
$(cat "$work/skip-lines.txt")
\`\`\`" ] &&
   [ "$(tr -d '\r' <"$job_verdict" 2>/dev/null)" = "passed: selftest.bat: $closing
$windows_fact
$desktop_fact
desktop kind: seen -- boxes checked on screen
$(cat "$work/skip-lines.txt")" ]; then
    ok "kit_job.cmd selftest on the real kit: exit status 0, the notice, the step summary and the verdict say \"$closing\", \"$windows_fact\", \"$desktop_fact\", the desktop kind (seen) and the $skip_count skips with their reasons"
else
    fail "kit_job.cmd selftest on the real kit: exit status $status; its last lines, the step summary and the verdict:"
    tail -n 4 "$work/job.txt"
    cat "$work/job-summary.txt" "$job_verdict" 2>/dev/null || true
fi

# (d2) Windows' application control. The state for each value of the
# registry, set in the kit's prefix: what tests\app_control.bat says and writes.
policy='HKLM\SYSTEM\CurrentControlSet\Control\CI\Policy'
for state in 0 1 2 absent; do
    case $state in
    0) said="Smart App Control: off." note="off (VerifiedAndReputablePolicyState 0)" ;;
    1) said="Smart App Control is ON. Windows will refuse to start this kit's test"
       note="on (VerifiedAndReputablePolicyState 1): Windows refuses to start unsigned programs it does not know, this kit's and tlv_send.exe among them" ;;
    2) said="Smart App Control: evaluation; it blocks nothing yet." note="evaluation, nothing blocked yet (VerifiedAndReputablePolicyState 2)" ;;
    absent) said="Smart App Control: not on this Windows." note="not on this Windows (no VerifiedAndReputablePolicyState)" ;;
    esac
    if [ "$state" = absent ]; then
        wine reg delete "$policy" /v VerifiedAndReputablePolicyState /f >/dev/null 2>&1 || true
    else
        wine reg add "$policy" /v VerifiedAndReputablePolicyState /t REG_DWORD /d "$state" /f >/dev/null 2>&1
    fi
    rm -f "$kit/app-control.txt"
    in_kit "tests\\app_control.bat" app-control.txt >"$work/app-control-$state.out" 2>&1 || true
    if tr -d '\r' <"$work/app-control-$state.out" | grep -qxF "$said" &&
       [ "$(tr -d '\r' <"$kit/app-control.txt" 2>/dev/null)" = "NOTE     Smart App Control: $note" ]; then
        ok "Smart App Control $state: app_control.bat says \"$said\" and notes \"$note\""
    else
        fail "Smart App Control $state: app_control.bat said [$(tr -d '\r' <"$work/app-control-$state.out" | head -n 2 | tr '\n' ' ')], noted [$(cat "$kit/app-control.txt" 2>/dev/null)]"
    fi
done
wine reg delete "$policy" /v VerifiedAndReputablePolicyState /f >/dev/null 2>&1 || true
rm -f "$kit/app-control.txt"

# A start of tlv_send.exe that Windows' application control refuses: the kit's
# test program, told to see every start fail with that error, counts those
# tests as blocked, not failed, and its closing line says why.
for error in 4551 1260; do
    case $error in
    4551) name=ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION
          cases='Outcomes.*:BoxIcons.ExpectedPicturesTellTheIconsApart:UnseenDesktop.TheBoxTestsCheckTheLinesThere' ;;
    1260) name=ERROR_ACCESS_DISABLED_BY_POLICY cases='Outcomes.Delivered' ;;
    esac
    rm -f "$kit/refused.txt"
    refused=$error
    in_kit "tests\\end_to_end_32bit.exe" --gtest_brief=1 --sender=tlv_send.exe --scratch=selftest-scratch-refused \
        --data=tests\\data --guide=docs\\user-guide.md --night-bat=docs\\examples\\night.bat --results=refused.txt \
        "--gtest_filter=$cases" >"$work/refused-$error.out" 2>&1 || true
    refused=""
    total_status=0
    in_kit "tests\\end_to_end_32bit.exe" --total=refused.txt >"$work/refused-$error-total.out" 2>&1 || total_status=$?
    tr -d '\r' <"$kit/refused.txt" >"$work/refused-$error.txt" 2>/dev/null || true
    blocked=$(grep -c "^BLOCKED  32-bit receiver: .* -- Windows' application control refused to start tlv_send.exe: error $error, $name" \
        "$work/refused-$error.txt" || true)
    last=$(tr -d '\r' <"$work/refused-$error-total.out" | grep -v '^[[:space:]]*$' | tail -n 1)
    if [ "$total_status" = 3 ] && [ "$blocked" -gt 0 ] && ! grep -q '^FAILED' "$work/refused-$error.txt" &&
       grep -qE "^[0-9]+ passed, 0 failed, 0 skipped, $blocked blocked\$" "$work/refused-$error.txt" &&
       [ "$last" = "Windows' application control blocked the run: it refused to start the unsigned tlv_send.exe (README.txt, \"Windows that block unknown programs\")" ]; then
        ok "a start refused with error $error ($name): $blocked test(s) blocked, none failed, exit status 3, and the last line says so"
    else
        fail "a start refused with error $error: exit status $total_status, $blocked blocked, last line [$last] (see $work/refused-$error.txt)"
    fi
    rm -rf "$kit/refused.txt" "$kit/selftest-scratch-refused"
done

# (d3) Short runs of the kit under the project's Wine, in its own prefix
# and the kit's folder: selftest.bat with GTEST_FILTER keeping each suite to
# the cases named, and TLV_SYSTEM_ANSWERS where it answers for another
# machine. Prints the run's status and seconds; its results in $work/NAME-results.txt.
short_run() {   # name
    rm -f "$kit/selftest-results.txt"
    short_started=$(date +%s)
    short_status=0
    in_kit selftest.bat >"$work/selftest-$1.out" 2>&1 || short_status=$?
    short_seconds=$(($(date +%s) - short_started))
    tr -d '\r' <"$kit/selftest-results.txt" >"$work/$1-results.txt" 2>/dev/null || : >"$work/$1-results.txt"
    rm -f "$kit/selftest-results.txt"
    short_closing=$(tail -n 1 "$work/$1-results.txt")
}

# The unwritable-folder case skipped in the whole run, saying why (its
# premise, a folder it cannot write, failed under the writable Wine), and
# runs and passes, in both receivers, where Z:\usr\share is read-only.
case_name=Publisher.AFolderThatCannotBeWrittenIsSaidSo
filter=$case_name
short_run premise
filter=""
premise_failed=$(grep -c "^SKIPPED  [0-9]*-bit receiver: $case_name -- \\[writable\\] Z:\\\\usr\\\\share can be written here" \
    "$work/results.txt" || true)
premise_held=$(grep -c "^PASSED   [0-9]*-bit receiver: $case_name\$" "$work/premise-results.txt" || true)
if [ "$short_status" = 0 ] && [ "$premise_failed" = 2 ] && [ "$premise_held" = 2 ]; then
    ok "$case_name: skipped in both receivers' runs under the writable Wine, saying Z:\\usr\\share can be written; passed in both under the project's Wine ($short_closing, in $short_seconds s)"
else
    fail "$case_name: $premise_failed run(s) skipped for a writable Z:\\usr\\share (2 expected), $premise_held passed under the project's Wine (2 expected; exit status $short_status, closing line [$short_closing])"
fi

# (d4) The machine the kit answers for. As Windows 10 on ARM64, which
# emulates no x64 programs, a short run must skip the 64-bit receiver,
# saying why, on screen and in its results, and name the ARM64 processor
# and the 32-bit program's own, emulated.
answers=$no_x64_answers
filter="Outcomes.Delivered"
short_run no-x64
answers=""
filter=""
reason="this Windows runs no x64 programs: this is Windows on ARM64 before Windows 11 (version 10.0 build 19045), which emulates 32-bit x86 programs only"
if [ "$short_status" = 0 ] && echo "$short_closing" | grep -qE '^[1-9][0-9]* passed, 0 failed, [0-9]+ skipped$' &&
   grep -q "^stand-in answers: TLV_SYSTEM_ANSWERS=$no_x64_answers -- " "$work/no-x64-results.txt" &&
   grep -qxF "SKIPPED  64-bit receiver: every test -- [no-x64] $reason" "$work/no-x64-results.txt" &&
   ! grep -q '^BEGIN 64-bit receiver' "$work/no-x64-results.txt" &&
   grep -q '^Windows: .*, 64-bit, processor ARM64, this program x86 (emulated)$' "$work/no-x64-results.txt" &&
   grep -qxF "x64 programs: do not run here -- ${reason#*: }" "$work/no-x64-results.txt" &&
   tr -d '\r' <"$work/selftest-no-x64.out" | grep -qxF "== No 64-bit receiver: $reason"; then
    ok "answering as Windows 10 on ARM64: the 64-bit receiver skipped with \"$reason\", $short_closing, in $short_seconds s"
else
    fail "answering as Windows 10 on ARM64 ($no_x64_answers): exit status $short_status, closing line [$short_closing], in $short_seconds s; it said [$(grep '^Windows: \|^x64 programs: \|^stand-in answers: ' "$work/no-x64-results.txt" | tr '\n' '|')]; its 64-bit receiver's lines:"
    grep '64-bit receiver' "$work/no-x64-results.txt" || true
fi

# Answering as Windows 11 on ARM64, whose x64 programs run through emulation,
# a short run of the kit (one case in each suite, GTEST_FILTER) must run the
# 64-bit receiver's suite, and its facts name the ARM64 processor and each
# test program's own, emulated.
answers=$arm64_answers
filter="Outcomes.Delivered"
short_run arm64
answers=""
filter=""
on_arm64() {   # pattern; prints how many lines of the short run's results match it
    grep -c "$1" "$work/arm64-results.txt" || true
}
if [ "$short_status" = 0 ] && echo "$short_closing" | grep -qE '^[1-9][0-9]* passed, 0 failed, [0-9]+ skipped$' &&
   [ "$(on_arm64 '^stand-in answers: TLV_SYSTEM_ANSWERS='"$arm64_answers"' -- ')" = 2 ] &&
   [ "$(on_arm64 '^Windows: .*, 64-bit, processor ARM64, this program x86 (emulated)$')" = 1 ] &&
   [ "$(on_arm64 '^Windows: .*, 64-bit, processor ARM64, this program x64 (emulated)$')" = 1 ] &&
   [ "$(on_arm64 '^x64 programs: run here -- this is Windows on ARM64, which emulates them: ')" = 2 ] &&
   [ "$(on_arm64 '^BEGIN 64-bit receiver$')" = 1 ] && [ "$(on_arm64 '^END 64-bit receiver: [1-9]')" = 1 ]; then
    ok "answering as Windows 11 on ARM64: \"$(grep -m1 '^Windows: .*this program x86' "$work/arm64-results.txt" | sed 's/^.*, 64-bit, //')\", \"$(grep -m1 '^x64 programs: ' "$work/arm64-results.txt")\", the 64-bit receiver's suite ran; $short_closing, in $short_seconds s"
else
    fail "answering as Windows 11 on ARM64 ($arm64_answers): exit status $short_status, closing line [$short_closing], in $short_seconds s; it said [$(grep '^Windows: \|^x64 programs: \|^stand-in answers: ' "$work/arm64-results.txt" | tr '\n' '|')] and ran the 64-bit receiver's suite [$(on_arm64 '^BEGIN 64-bit receiver$')] time(s)"
    grep '64-bit receiver' "$work/arm64-results.txt" || true
fi

# Nothing left outside the kits' folders by either run, nor by the checks
# above in the kit's prefix: the listing before the runs, and now.
list_places "$work/places-after.txt"
if cmp -s "$work/places-before.txt" "$work/places-after.txt"; then
    ok "no file left, changed or taken away outside the kits' folders: $(wc -l <"$work/places-before.txt") entries of both prefixes' drive C: and drive letters, the writable Z:\\usr\\share and the kits' parent folders as before"
else
    fail "the runs left, changed or took away outside the kits' folders (< before, > after):"
    diff "$work/places-before.txt" "$work/places-after.txt" | grep '^[<>]' | head -n 40 || true
fi

if [ -z "$(ls -A "$kit" | grep -i scratch || true)" ]; then
    ok "the run left no scratch folder in the kit"
else
    fail "the run left $(ls -A "$kit" | grep -i scratch | tr '\n' ' ') in the kit"
fi

# (e) The same sources in another folder, built again, must give the same
# kit: the build started in the background after (a), compared now.
if [ -n "$rebuild_pid" ]; then
    rebuild_status=0
    wait "$rebuild_pid" || rebuild_status=$?
    rebuild_pid=""
    if [ "$rebuild_status" = 0 ]; then
        copy_zip=$(sed -n 's/^self-test kit: //p' "$work/copy-kit.log")
        if [ -n "${copy_zip:-}" ] && [ "$(basename "$copy_zip")" = "$(basename "$zip")" ] && cmp -s "$copy_zip" "$zip"; then
            ok "kit rebuilt from a copy of the sources in $copy is identical (sha256 $(sha "$copy_zip"))"
        else
            fail "kit rebuilt as ${copy_zip:-nothing} differs from $zip; differing files:"
            mkdir -p "$work/copy-unpacked"
            unzip -q "${copy_zip:-/dev/null}" -d "$work/copy-unpacked" 2>/dev/null &&
                (cd "$work/copy-unpacked/$top" && sha256sum -c --quiet SHA256SUMS 2>/dev/null; diff SHA256SUMS "$kit/SHA256SUMS") || true
        fi
    else
        tail -n 20 "$work/copy-build.log" "$work/copy-kit.log" 2>/dev/null || true
        fail "building the copy in $copy, or making its kit, failed (exit status $rebuild_status)"
    fi
fi

[ "$failures" -eq 0 ]

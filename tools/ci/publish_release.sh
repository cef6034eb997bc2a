#!/bin/sh
# The CI workflow's release job: refuses unless every Windows machine's kit and unattended verdict says passed, checks that a folder holds the release zip and the self-test kit of the tag's version with their SHA256SUMS, then publishes the tag's release with the three files through the gh CLI: creating it, publishing a draft an earlier run left, or leaving a published one whose files match byte for byte; one whose files differ fails, naming the file.
# Usage: tools/ci/publish_release.sh TAG FOLDER VERDICTS MACHINES
#   TAG is vVERSION; VERDICTS holds JOB-MACHINE.txt from tools\ci\kit_job.cmd
#   for the jobs kit and unattended on each of MACHINES (a list with blanks:
#   those tools/ci/windows_machines.sh gave the run). GH_TOKEN and
#   GITHUB_REPOSITORY as the job sets them.
set -eu
# The job runs this with sh, which on the service's Ubuntu is dash: no
# pipefail there. Each pipe whose failure matters is checked on its own.
if (set -o pipefail) 2>/dev/null; then set -o pipefail; fi
[ $# -eq 4 ] || { echo "usage: $0 TAG FOLDER VERDICTS MACHINES" >&2; exit 2; }
tag=$1
folder=$2
verdicts=$3
machines=$4
fail() { echo "publish_release: $*" >&2; exit 1; }
case $tag in v[0-9]*) version=${tag#v} ;; *) fail "$tag is no version tag (vVERSION)" ;; esac
[ -n "$machines" ] || fail "no Windows machine named: a release needs a result from real Windows"

# A result from every machine, or no release: a kit blocked by application
# control keeps its job green, but tested nothing there.
refused=""
for machine in $machines; do
    for job in kit unattended; do
        file="$verdicts/$job-$machine.txt"
        if [ ! -f "$file" ]; then
            refused="$refused
    $machine gave no result: no verdict of its $job job ($job-$machine.txt)"
            continue
        fi
        verdict=$(tr -d '\r' <"$file" | head -n 1)
        case $verdict in
        "passed: "*) ;;
        *) refused="$refused
    $machine gave no result: its $job job says \"$verdict\"" ;;
        esac
    done
done
[ -z "$refused" ] || fail "$tag is not released, for want of a real-Windows result:$refused"

package="tlv_send-$version-win32.zip"
kit="tlv_send-$version-selftest.zip"
for file in "$package" "$kit" SHA256SUMS; do
    [ -f "$folder/$file" ] || fail "no $file in $folder: the build made $(ls "$folder" | tr '\n' ' ')(is resources/version.h at $version?)"
done
# SHA256SUMS names exactly the two zips, and they are what it says.
[ "$(cut -d' ' -f3- "$folder/SHA256SUMS" | sort | tr '\n' ' ')" = "$kit $package " ] ||
    fail "SHA256SUMS names [$(cut -d' ' -f3- "$folder/SHA256SUMS" | tr '\n' ' ')], not the two zips"
(cd "$folder" && sha256sum --quiet -c SHA256SUMS) || fail "the zips are not what SHA256SUMS says"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tlv-publish.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The exe's SHA-256 for the notes, from a file unzip must have written: an
# empty input's SHA-256 would read as the program's.
unzip -p "$folder/$package" "tlv_send-$version-win32/tlv_send.exe" >"$scratch/tlv_send.exe" 2>"$scratch/unzip.txt" &&
    [ -s "$scratch/tlv_send.exe" ] ||
    fail "$package holds no tlv_send-$version-win32/tlv_send.exe: $(tr '\n' ' ' <"$scratch/unzip.txt")"
exe_sha=$(sha256sum "$scratch/tlv_send.exe" | cut -d' ' -f1)
case $exe_sha in ????????????????????????????????????????????????????????????????) ;; *) fail "no SHA-256 of tlv_send.exe: [$exe_sha]" ;; esac

# What each machine's kit run showed, held to what the kit's own README
# expects of its Windows and processor: each skip one the README names on
# Windows, or where no one sees the desktop (if no one saw it there), or
# anywhere as the machine is at a moment; the 64-bit receiver skipped whole
# only where Windows runs no x64 programs: 32-bit Windows, and Windows on
# ARM64 before Windows 11 (build 22000), as the README's "THE 64-BIT
# RECEIVER" says. A skip beyond those means the kit tested less than its
# README promises there: no release, naming it.
unzip -p "$folder/$kit" "tlv_send-$version-selftest/README.txt" 2>/dev/null | tr -d '\r' >"$scratch/README.txt" ||
    fail "$kit cannot be read"
[ -s "$scratch/README.txt" ] || fail "$kit holds no tlv_send-$version-selftest/README.txt, which says what its runs may skip"
listed() {   # heading: the entries indented under the paragraph that opens with heading, up to the next blank line, as patterns
    awk -v heading="$1" 'index($0, heading) == 1 { on = 1; next }
        on && /^    / { sub(/^ +/, ""); sub(/  .*$/, ""); print; seen = 1; next }
        on && seen { exit }' "$scratch/README.txt" |
        sed 's/[.[\*^$]/\\&/g; s/lineN$/line[0-9]+/; s/^/^/; s/$/$/'
}
listed "Skipped on Windows:" >"$scratch/on-windows.txt"
listed "Where no one sees the desktop" >"$scratch/unseen.txt"
listed "Anywhere, also," >"$scratch/anywhere.txt"
listed "Skipped once, before the runs" >"$scratch/once.txt"
[ -s "$scratch/on-windows.txt" ] || fail "the kit's README.txt names no skips on Windows (\"Skipped on Windows:\")"
shown=""
for machine in $machines; do
    file="$verdicts/kit-$machine.txt"
    tr -d '\r' <"$file" >"$scratch/verdict.txt"
    kind=$(sed -n 's/^desktop kind: //p' "$scratch/verdict.txt" | head -n 1)
    windows=$(sed -n 's/^Windows: //p' "$scratch/verdict.txt" | head -n 1)
    if [ -z "$kind" ] || [ -z "$windows" ]; then
        refused="$refused
    $machine: its kit verdict does not say its Windows and what its desktop let the box tests check (Windows:, desktop kind:)"
        continue
    fi
    cp "$scratch/on-windows.txt" "$scratch/expected.txt"
    case $kind in "no one sees it"*) cat "$scratch/unseen.txt" >>"$scratch/expected.txt" ;; esac
    cat "$scratch/anywhere.txt" >>"$scratch/expected.txt"
    build=$(echo "$windows" | sed -n 's/.*(version [0-9]*\.[0-9]* build \([0-9]*\).*/\1/p')
    no_x64=no
    case $windows in
    *", 32-bit, processor "*) no_x64=yes ;;
    *", processor ARM64,"*) [ -n "$build" ] && [ "$build" -lt 22000 ] && no_x64=yes ;;
    esac
    sed -n 's/^SKIPPED  \(.*\) -- .*$/\1/p' "$scratch/verdict.txt" >"$scratch/skips.txt"
    while IFS= read -r skip; do
        case $skip in
        "64-bit receiver: every test") [ "$no_x64" = yes ] && continue ;;
        [0-9]*"-bit receiver: "*) echo "${skip#*-bit receiver: }" | grep -qEf "$scratch/expected.txt" && continue ;;
        *) echo "$skip" | grep -qEf "$scratch/once.txt" && continue ;;
        esac
        refused="$refused
    $machine skipped what the kit's README.txt does not expect on $windows: $(grep -m1 -F "SKIPPED  $skip -- " "$scratch/verdict.txt")"
    done <"$scratch/skips.txt"
    shown="$shown
- $machine: $(sed -n '1s/^passed: //p' "$scratch/verdict.txt"); ${kind#* -- }; $(tr -d '\r' <"$verdicts/unattended-$machine.txt" | sed -n '1s/^passed: //p'); on $windows"
done
[ -z "$refused" ] || fail "$tag is not released: a machine's kit tested less than its README expects there:$refused"

notes="tlv_send $version: the program (tlv_send-$version-win32.zip) and its self-test kit (tlv_send-$version-selftest.zip); SHA256SUMS holds their SHA-256.
tlv_send.exe: SHA-256 $exe_sha, reproducible from the tagged sources (docs/development.md, \"Release\").
The self-test kit and unattended.bat passed on each machine, with only the skips the kit's README.txt expects there; what each showed (its results are the artifacts of this tag's workflow run):$shown"
repo=${GITHUB_REPOSITORY:?GITHUB_REPOSITORY names the repository}

# The release as it stands: none, a draft (a run killed while gh uploaded
# its files leaves one), or published.
if state=$(gh release view "$tag" --repo "$repo" --json isDraft --jq .isDraft 2>"$scratch/view.txt"); then
    :
elif grep -qi "not found" "$scratch/view.txt"; then
    state=none
else
    fail "gh could not tell whether $tag has a release: $(tr '\n' ' ' <"$scratch/view.txt")"
fi
case $state in
none)
    gh release create "$tag" --repo "$repo" --verify-tag \
        --title "tlv_send $version" --notes "$notes" \
        "$folder/$package" "$folder/$kit" "$folder/SHA256SUMS"
    echo "released $tag: $package, $kit, SHA256SUMS" ;;
true)
    # A draft's files may be replaced; it is published only once all three are there.
    gh release upload "$tag" --repo "$repo" --clobber "$folder/$package" "$folder/$kit" "$folder/SHA256SUMS"
    gh release edit "$tag" --repo "$repo" --title "tlv_send $version" --notes "$notes" --draft=false
    echo "released $tag: the draft an earlier run left, its files replaced by $package, $kit, SHA256SUMS, now published" ;;
false)
    # Published: its files are never replaced (where releases are immutable
    # the service refuses it, and users may already hold them). The same
    # bytes leave it as it is; any other bytes are a failure to look into.
    mkdir "$scratch/published"
    gh release download "$tag" --repo "$repo" --dir "$scratch/published" ||
        fail "$tag is published, and its files could not be downloaded to compare them with this run's"
    differ=""
    for file in "$package" "$kit" SHA256SUMS; do
        if [ ! -f "$scratch/published/$file" ]; then
            differ="$differ
    $file: not in the published release"
        elif ! cmp -s "$folder/$file" "$scratch/published/$file"; then
            differ="$differ
    $file: differs from this run's (published SHA-256 $(sha256sum "$scratch/published/$file" | cut -d' ' -f1), this run's $(sha256sum "$folder/$file" | cut -d' ' -f1))"
        fi
    done
    [ -z "$differ" ] || fail "$tag is published with other files than this run made; a published release's files are not replaced (make a new tag):$differ"
    echo "$tag is already published with these three files, byte for byte: left as it is" ;;
*)
    fail "gh said [$state] for whether $tag's release is a draft" ;;
esac

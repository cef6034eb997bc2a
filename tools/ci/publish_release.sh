#!/bin/sh
# The CI workflow's release job: refuses unless every Windows machine's kit and unattended verdict says passed, checks that a folder holds the release zip and the self-test kit of the tag's version with their SHA256SUMS, then attaches the three files to the tag's release with the gh CLI, creating it or, on a re-run, replacing its files.
# Usage: tools/ci/publish_release.sh TAG FOLDER VERDICTS MACHINES
#   TAG is vVERSION; VERDICTS holds JOB-MACHINE.txt from tools\ci\kit_job.cmd
#   for the jobs kit and unattended on each of MACHINES (a list with blanks:
#   those tools/ci/windows_machines.sh gave the run). GH_TOKEN and
#   GITHUB_REPOSITORY as the job sets them.
set -eu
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
exe_sha=$(unzip -p "$folder/$package" "tlv_send-$version-win32/tlv_send.exe" | sha256sum | cut -d' ' -f1)
notes="tlv_send $version: the program (tlv_send-$version-win32.zip) and its self-test kit (tlv_send-$version-selftest.zip); SHA256SUMS holds their SHA-256.
tlv_send.exe: SHA-256 $exe_sha, reproducible from the tagged sources (docs/development.md, \"Release\").
The self-test kit passed on $(echo $machines | sed 's/ /, /g'); its results there are the artifacts of this tag's workflow run."
repo=${GITHUB_REPOSITORY:?GITHUB_REPOSITORY names the repository}
# A re-run gives the same release: its files replaced, its title and notes set again.
if gh release view "$tag" --repo "$repo" >/dev/null 2>&1; then
    gh release upload "$tag" --repo "$repo" --clobber "$folder/$package" "$folder/$kit" "$folder/SHA256SUMS"
    gh release edit "$tag" --repo "$repo" --title "tlv_send $version" --notes "$notes"
    echo "released $tag again: $package, $kit, SHA256SUMS replaced in its existing release"
else
    gh release create "$tag" --repo "$repo" --verify-tag \
        --title "tlv_send $version" --notes "$notes" \
        "$folder/$package" "$folder/$kit" "$folder/SHA256SUMS"
    echo "released $tag: $package, $kit, SHA256SUMS"
fi

#!/bin/sh
# The CI workflow's release job: checks that a folder holds the release zip and the self-test kit of the tag's version with their SHA256SUMS, then attaches the three files to the tag's release with the gh CLI.
# Usage: tools/ci/publish_release.sh TAG FOLDER    (TAG is vVERSION; GH_TOKEN and GITHUB_REPOSITORY as the job sets them)
set -eu
[ $# -eq 2 ] || { echo "usage: $0 TAG FOLDER" >&2; exit 2; }
tag=$1
folder=$2
fail() { echo "publish_release: $*" >&2; exit 1; }
case $tag in v[0-9]*) version=${tag#v} ;; *) fail "$tag is no version tag (vVERSION)" ;; esac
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
The self-test kit's results on the hosted Windows machines are the artifacts of this tag's workflow run."
gh release create "$tag" --repo "${GITHUB_REPOSITORY:?GITHUB_REPOSITORY names the repository}" --verify-tag \
    --title "tlv_send $version" --notes "$notes" \
    "$folder/$package" "$folder/$kit" "$folder/SHA256SUMS"
echo "released $tag: $package, $kit, SHA256SUMS"

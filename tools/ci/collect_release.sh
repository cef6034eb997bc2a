#!/bin/sh
# Gathers the tested release zip and self-test kit of a windows-i686 build folder for the CI workflow: OUT/release/ with both zips and their SHA256SUMS, OUT/kit/ with the kit alone.
# Usage: tools/ci/collect_release.sh BUILD_I686 OUT
set -eu
[ $# -eq 2 ] || { echo "usage: $0 BUILD_I686 OUT" >&2; exit 2; }
build=$1
out=$2
# Exactly one of each: a folder that holds zips of two versions names no release.
one() {   # kind
    found=$(find "$build" -maxdepth 1 -name "tlv_send-*-$1.zip" | sort)
    count=$(echo "$found" | grep -c . || true)
    [ "$count" = 1 ] || { echo "collect_release: $count tlv_send-*-$1.zip in $build, not one: $(echo $found)" >&2; exit 1; }
    echo "$found"
}
package=$(one win32)
kit=$(one selftest)
version=$(basename "$package" | sed 's/^tlv_send-\(.*\)-win32\.zip$/\1/')
[ "$(basename "$kit")" = "tlv_send-$version-selftest.zip" ] ||
    { echo "collect_release: $(basename "$kit") is not the kit of version $version" >&2; exit 1; }
rm -rf "$out/release" "$out/kit"
mkdir -p "$out/release" "$out/kit"
cp "$package" "$kit" "$out/release/"
cp "$kit" "$out/kit/"
(cd "$out/release" && sha256sum "$(basename "$package")" "$(basename "$kit")" >SHA256SUMS)
echo "release files of version $version in $out/release:"
sed 's/^/    /' "$out/release/SHA256SUMS"

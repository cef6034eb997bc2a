#!/bin/sh
# Checks the release package of a tested windows-i686 build folder: its sums, its licence, that it holds that folder's exe, and that a rebuild elsewhere gives the same bytes.
# Usage: tools/release/check_release.sh BUILD_DIR
set -eu
if [ $# -ne 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
    echo "usage: $0 BUILD_DIR   (a configured windows-i686 build folder)" >&2
    exit 2
fi
started=$(date +%s)
build=$(cd "$1" && pwd)
exe="$build/tlv_send.exe"
# The sources of that build: the copy below must be of these, not of wherever this script lies.
source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
[ -f "$exe" ] || { echo "check_release: no $exe; build and test it first" >&2; exit 2; }

work=$(mktemp -d /tmp/tlv-release-check.XXXXXX)
failures=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
. "$(dirname "$0")/package_checks.sh"
sha() { sha256sum "$1" | cut -d' ' -f1; }
finish() {
    echo "check_release: $failures failure(s) in $(($(date +%s) - started)) s"
    if [ "$failures" -eq 0 ]; then rm -rf "$work"; else echo "check_release: logs and copies kept in $work"; fi
}
trap finish EXIT

# Builds the release_package target in a build folder and prints the zip's path.
make_package() {   # build_dir log_file
    if ! cmake --build "$1" --target release_package >"$2" 2>&1; then
        cat "$2"
        return 1
    fi
    sed -n 's/^release package: //p' "$2" | tail -n 1
}

# (a) The package of the tested build folder, made as a release is made.
tested=$(sha "$exe")
zip=$(make_package "$build" "$work/package.log") || { fail "release_package failed in $build"; exit 1; }
if [ -z "$zip" ] || [ ! -f "$zip" ]; then fail "release_package wrote no zip (see $work/package.log)"; exit 1; fi
# The exe must be the one the tests ran: packaging must not have relinked it.
if [ "$(sha "$exe")" = "$tested" ]; then
    ok "package made from the tested exe, unchanged by packaging: $zip (sha256 $(sha "$zip"))"
else
    fail "packaging relinked $exe ($tested became $(sha "$exe")): the build folder was out of date, the tests ran another file"
fi
packed=$(sha "$exe")

# (b) The package as a user unpacks it.
unpacked="$work/unpacked"
mkdir "$unpacked"
unpack_one_folder "$zip" "$unpacked"
check_sums "$unpacked/$top"
# The guide must open as lines in any Windows editor.
check_crlf "$unpacked/$top/README.txt"
# The licence: the repository's LICENSE, with CR LF line endings for Notepad.
licence="$unpacked/$top/LICENSE.txt"
if [ ! -f "$licence" ]; then
    fail "no LICENSE.txt in $top/"
elif tr -d '\r' <"$licence" | cmp -s - "$source/LICENSE" &&
     [ "$(tr -cd '\n' <"$licence" | wc -c)" = "$(grep -c "$(printf '\r')\$" "$licence")" ]; then
    ok "LICENSE.txt is the repository's LICENSE with CR LF line endings"
else
    fail "LICENSE.txt is not the repository's LICENSE with CR LF line endings"
fi
if cmp -s "$unpacked/$top/tlv_send.exe" "$exe"; then
    ok "packaged tlv_send.exe is $exe byte for byte (sha256 $packed)"
else
    fail "packaged tlv_send.exe (sha256 $(sha "$unpacked/$top/tlv_send.exe")) differs from $exe (sha256 $packed)"
fi

# An unsigned package says so beside the exe, naming its SHA-256; only a signed one has SIGNATURE.txt.
if grep -q "^$packed" "$unpacked/$top/UNSIGNED.txt" 2>/dev/null && [ ! -e "$unpacked/$top/SIGNATURE.txt" ]; then
    ok "UNSIGNED.txt says tlv_send.exe is not signed and names its SHA-256; no SIGNATURE.txt"
else
    fail "the unsigned package has no UNSIGNED.txt naming $packed, or has a SIGNATURE.txt"
fi

# (c) The same sources in another folder, built again now, must give the same bytes.
# Tracked and untracked (not ignored) files as they are in the working tree; build/ is ignored.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct)}
copy="$work/elsewhere/tlv-sources"
copy_sources "$source" "$copy"
if ! cmake --preset windows-i686 -S "$copy" -B "$copy/b" -DTLV_BUILD_TESTS=OFF >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    fail "configuring the copy in $copy failed"
    exit 1
fi
# The copy is no git checkout: it gets the commit time from here, as a release build would.
copy_zip=$(SOURCE_DATE_EPOCH=$epoch make_package "$copy/b" "$work/copy-package.log") || { fail "release_package failed in the copy"; exit 1; }
if cmp -s "$copy/b/tlv_send.exe" "$exe"; then
    ok "tlv_send.exe rebuilt in $copy/b is identical (sha256 $(sha "$copy/b/tlv_send.exe"))"
else
    fail "tlv_send.exe rebuilt in $copy/b (sha256 $(sha "$copy/b/tlv_send.exe")) differs from $exe (sha256 $packed); differing bytes (offset, octal values):"
    cmp -l "$copy/b/tlv_send.exe" "$exe" | head -n 8 || true
fi
if [ "$(basename "$copy_zip")" = "$(basename "$zip")" ] && cmp -s "$copy_zip" "$zip"; then
    ok "package rebuilt in $copy/b is identical (sha256 $(sha "$copy_zip"))"
else
    fail "package rebuilt as $copy_zip (sha256 $(sha "$copy_zip")) differs from $zip (sha256 $(sha "$zip"))"
fi

[ "$failures" -eq 0 ]

#!/bin/sh
# Signs the tested tlv_send.exe of a windows-i686 build folder with a code-signing certificate and packs the signed release zip and self-test kit.
# Usage: tools/release/sign_release.sh BUILD_DIR PKCS12 PASSWORD_FILE [TIMESTAMP_URL]
#
# PKCS12 holds the certificate and its private key, PASSWORD_FILE the
# password on its first line; neither belongs in the repository. With
# TIMESTAMP_URL, an RFC 3161 time-stamp server countersigns the signature, so
# it stays valid after the certificate expires. The digest is SHA-256.
#
# The unsigned file stays the reference: it is what the tests ran and what
# anyone can build again byte for byte. The signed file is proven to be that
# file plus its signature (tools/release/prove_signed.py), and the zips say
# which unsigned SHA-256 it was made from (SIGNATURE.txt). Everything goes to
# BUILD_DIR/signed; the unsigned zips are made as before, by the
# release_package and selftest_kit targets.
set -eu
if [ $# -lt 3 ] || [ $# -gt 4 ] || [ ! -f "$1/CMakeCache.txt" ]; then
    echo "usage: $0 BUILD_DIR PKCS12 PASSWORD_FILE [TIMESTAMP_URL]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
pkcs12=$2 password=$3 timestamp=${4:-}
release=$(cd "$(dirname "$0")" && pwd)
fail() { echo "sign_release: $*" >&2; exit 1; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
source=$(cache CMAKE_HOME_DIRECTORY)
exe="$build/tlv_send.exe"
[ -f "$exe" ] || fail "no $exe; build and test it first"
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (tools/setup.sh installs it)"
out="$build/signed"
mkdir -p "$out"
signed="$out/tlv_send.exe"
rm -f "$signed"

set -- sign -h sha256 -pkcs12 "$pkcs12" -readpass "$password" -n "Talvane sender" -in "$exe" -out "$signed"
[ -z "$timestamp" ] || set -- "$@" -ts "$timestamp"
osslsigncode "$@" >"$out/sign.log" 2>&1 || fail "osslsigncode could not sign $exe: $(tail -n 3 "$out/sign.log" | tr '\n' ' ')"
unsigned_sha=$(sha256sum "$exe" | cut -d' ' -f1)
python3 "$release/prove_signed.py" "$signed" "$unsigned_sha" || fail "the signed file is not the unsigned one plus its signature"

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct)}
SOURCE_DATE_EPOCH=$epoch python3 "$release/make_package.py" --source "$source" --exe "$signed" \
    --unsigned-sha256 "$unsigned_sha" --out-dir "$out"
e2e_64=$(cache TLV_E2E_TEST_64BIT)
if [ -f "$e2e_64" ]; then
    SOURCE_DATE_EPOCH=$epoch python3 "$release/make_selftest_kit.py" --source "$source" --exe "$signed" \
        --e2e-32 "$build/tests/sender_e2e_test.exe" --e2e-64 "$e2e_64" --receiver "$build/tlv_receiver.exe" \
        --unsigned-sha256 "$unsigned_sha" --out-dir "$out"
else
    echo "sign_release: no self-test kit: the 64-bit build's $e2e_64 is not there (cmake --build --preset windows-x86_64)"
fi
echo "signed: $signed (sha256 $(sha256sum "$signed" | cut -d' ' -f1)), made from the unsigned file with sha256 $unsigned_sha"

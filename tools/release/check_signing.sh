#!/bin/sh
# Checks the optional signing of a release with a throwaway certificate: the signed file verifies, a changed byte does not, the proof holds and rejects another program, the signed zips hold the signed file.
# Usage: tools/release/check_signing.sh BUILD_DIR   (a built windows-i686 folder)
#
# The certificate is made here with openssl, a root and a code-signing
# certificate under it, valid for two days, and thrown away at the end. The
# signed file is left in BUILD_DIR/signed/tlv_send.exe, where the end-to-end
# suite runs it and anyone can inspect it.
set -eu
[ $# -eq 1 ] && [ -f "$1/CMakeCache.txt" ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
release=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/tlv-signing-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
quiet() { "$@" >"$work/last.log" 2>&1; }

# The throwaway certificate: a root, and a code-signing certificate it issued.
cd "$work"
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 2 \
    -subj "/CN=tlv_send throwaway test root" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign"
quiet openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=tlv_send throwaway test signer"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
quiet openssl x509 -req -in signer.csr -CA root.pem -CAkey root.key -CAcreateserial -days 2 -out signer.pem -extfile signer.ext
openssl rand -hex 16 >password.txt
quiet openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile root.pem -out signer.p12 -passout file:password.txt

exe="$build/tlv_send.exe"
signed="$build/signed/tlv_send.exe"
unsigned_sha=$(sha256sum "$exe" | cut -d' ' -f1)
if "$release/sign_release.sh" "$build" signer.p12 password.txt >"$work/sign.log" 2>&1; then
    ok "signed $exe (sha256 $unsigned_sha) into $signed"
else
    cat "$work/sign.log"
    fail "sign_release.sh failed"
    exit 1
fi
[ "$(sha256sum "$exe" | cut -d' ' -f1)" = "$unsigned_sha" ] && ok "the unsigned file is unchanged" ||
    fail "signing changed the unsigned file $exe"

if quiet osslsigncode verify -in "$signed" -CAfile root.pem; then
    ok "the signed file verifies (SHA-256, against the throwaway root)"
else
    fail "the signed file does not verify: $(tail -n 3 "$work/last.log" | tr '\n' ' ')"
fi
# One byte of code changed after signing, 256 bytes into the first section.
cp "$signed" tampered.exe
text_at=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); pe=struct.unpack_from("<I",d,60)[0]; o=pe+24+struct.unpack_from("<H",d,pe+20)[0]; print(struct.unpack_from("<I",d,o+20)[0]+256)' "$signed")
byte=$(od -An -tu1 -j "$text_at" -N1 tampered.exe | tr -d ' ')
printf "$(printf '\\%03o' $(( (byte + 1) % 256 )))" | dd of=tampered.exe bs=1 seek="$text_at" conv=notrunc status=none
if cmp -s tampered.exe "$signed"; then
    fail "the tampered copy is the signed file"
elif quiet osslsigncode verify -in tampered.exe -CAfile root.pem; then
    fail "a signed file with one byte changed at $text_at still verifies"
else
    ok "a signed file with one byte changed at $text_at does not verify"
fi

if quiet python3 "$release/prove_signed.py" "$signed" "$exe" && quiet python3 "$release/prove_signed.py" "$signed" "$unsigned_sha"; then
    ok "the proof accepts the signed file as $exe plus its signature, given the file or its SHA-256"
else
    fail "the proof rejects the signed file: $(cat "$work/last.log")"
fi
# A program built from other sources, signed with the same certificate.
quiet osslsigncode sign -h sha256 -pkcs12 signer.p12 -readpass password.txt -in "$build/tests/tlv_send_probe_gap.exe" -out other.exe
if quiet python3 "$release/prove_signed.py" other.exe "$exe"; then
    fail "the proof accepts a signed tlv_send_probe_gap.exe as $exe plus a signature"
else
    ok "the proof rejects a signed file built from other sources: $(tail -n 1 "$work/last.log" | cut -c1-100)..."
fi

# The signed zips: the signed file, a SHA256SUMS that holds, and the unsigned SHA-256 named.
. "$release/package_checks.sh"
for zip in "$build"/signed/tlv_send-*.zip; do
    folder="$work/unpacked-$(basename "$zip" .zip)"
    mkdir "$folder"
    unpack_one_folder "$zip" "$folder"
    check_sums "$folder/$top"
    cmp -s "$folder/$top/tlv_send.exe" "$signed" && ok "$top: tlv_send.exe is the signed file" ||
        fail "$top: tlv_send.exe is not the signed file"
    grep -q "^$unsigned_sha" "$folder/$top/SIGNATURE.txt" 2>/dev/null &&
        ok "$top: SIGNATURE.txt names the unsigned SHA-256 $unsigned_sha" ||
        fail "$top: SIGNATURE.txt does not name the unsigned SHA-256 $unsigned_sha"
    [ ! -e "$folder/$top/UNSIGNED.txt" ] &&
        ok "$top: no UNSIGNED.txt beside the signed file" ||
        fail "$top: UNSIGNED.txt beside the signed file"
done
ls "$build"/signed/tlv_send-*-win32.zip >/dev/null 2>&1 || fail "no signed release zip in $build/signed"
echo "check_signing: $failures failure(s)"
[ "$failures" -eq 0 ]

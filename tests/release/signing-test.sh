#!/usr/bin/env bash
# Signing the kit with a throwaway self-signed code-signing certificate made here: the
# kit's DLL verifies against that certificate and not against another one, a one-byte
# change breaks the signature, the checksums are the signed files', removing the
# signature gives back the build's bytes, the password never shows on a command line or
# in the kit, and a run whose signing fails leaves no kit. The signed kit stays in
# WORK_DIR/dist for the test that loads and registers the signed DLL under Wine.
#   signing-test.sh SOURCE_DIR BUILT_DLL VERSION WORK_DIR
set -euo pipefail
root=$1 dll=$2 version=$3 work=$4
. "$(dirname "$0")/checks.sh"
# The zip's file times; fixed here, so that the test runs outside a git checkout too.
export SOURCE_DATE_EPOCH=1700000000
rm -rf "$work"
mkdir -p "$work/tmp" "$work/shim"
# make-kit's password file goes here; it must be gone after every run.
export TMPDIR="$work/tmp"
name="viDadazUrova-$version"
dll_name=$(basename "$dll")

make_certificate() {  # file stem, common name
  cat >"$1.cnf" <<CNF
[req]
distinguished_name = dn
prompt = no
x509_extensions = ext
[dn]
CN = $2
O = viDadazUrova tests
[ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
CNF
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -config "$1.cnf" -keyout "$1.key" -out "$1.pem" 2>/dev/null
}
make_certificate "$work/signer" "Throwaway Code Signer"
make_certificate "$work/stranger" "Another Code Signer"
password='pa$$ w0rd "quoted" & more'
printf '%s' "$password" >"$work/password"
openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.pem" -out "$work/signer.pfx" \
  -passout "file:$work/password"

# Every command line that make-kit gives osslsigncode, as ps would show it.
real_osslsigncode=$(command -v osslsigncode)
cat >"$work/shim/osslsigncode" <<SHIM
#!/bin/sh
printf '%s\n' "\$*" >>"$work/osslsigncode-calls.log"
exec "$real_osslsigncode" "\$@"
SHIM
chmod +x "$work/shim/osslsigncode"

export VIDADAZUROVA_SIGN_PFX="$work/signer.pfx"
export VIDADAZUROVA_SIGN_PASSWORD="$password"
export VIDADAZUROVA_SIGN_CAFILE="$work/signer.pem"
unset VIDADAZUROVA_SIGN_TIMESTAMP_URL
make_kit() {  # out dir, log
  PATH="$work/shim:$PATH" bash "$root/scripts/make-kit.sh" --version "$version" --out "$1" --dll "$dll" >"$2" 2>&1
}

if ! make_kit "$work/dist" "$work/signed.log"; then
  cat "$work/signed.log"
  fail "make-kit signs without error"
  finish
fi
kit="$work/dist/$name"
signed="$kit/$dll_name"
verified=true
osslsigncode verify -CAfile "$work/signer.pem" -in "$signed" >"$work/verify.log" 2>&1 || verified=false
check "the kit's DLL verifies against the throwaway certificate" $verified
check "with a SHA-256 digest" grep -Eq 'Message digest algorithm *: SHA256' "$work/verify.log"
check "it does not verify against another certificate" \
  bash -c '! osslsigncode verify -CAfile "$1" -in "$2" >/dev/null 2>&1' _ "$work/stranger.pem" "$signed"
check "BUILD-INFO names the signer" grep -q '^Signature: Authenticode, SHA-256, signed by: .*Throwaway Code Signer' \
  "$kit/BUILD-INFO.txt"
check "BUILD-INFO says there is no time stamp" grep -q '^Time stamp: none' "$kit/BUILD-INFO.txt"
check "SHA256SUMS holds the signed file's checksum" bash -c 'cd "$1" && sha256sum --quiet --strict -c SHA256SUMS' _ "$kit"
check "the checksum is not the unsigned image's" \
  test "$(sha256sum <"$signed" | cut -d' ' -f1)" != "$(sha256sum <"$dll" | cut -d' ' -f1)"
osslsigncode remove-signature -in "$signed" -out "$work/unsigned-again.dll" >/dev/null 2>&1 || true
check "removing the signature gives back the build's bytes" cmp -s "$dll" "$work/unsigned-again.dll"
check "BUILD-INFO gives the build's SHA-256 before signing" \
  grep -qx "$(sha256sum <"$dll" | cut -d' ' -f1)  $dll_name" "$kit/BUILD-INFO.txt"

# One byte of the code changed (every bit of it), 256 bytes into the first section.
cp "$signed" "$work/tampered.dll"
offset=$((0x500))
byte=$(od -An -tu1 -j "$offset" -N1 "$work/tampered.dll" | tr -d ' ')
printf "\\$(printf '%03o' $((byte ^ 0xFF)))" | dd of="$work/tampered.dll" bs=1 seek="$offset" conv=notrunc 2>/dev/null
check "the tampered copy differs in one byte" test "$(cmp -l "$signed" "$work/tampered.dll" | wc -l)" -eq 1
check "a one-byte change fails verification" \
  bash -c '! osslsigncode verify -CAfile "$1" -in "$2" >/dev/null 2>&1' _ "$work/signer.pem" "$work/tampered.dll"

check "osslsigncode read the password from a file" grep -q -- '-readpass' "$work/osslsigncode-calls.log"
check "the password was on no command line" bash -c '! grep -qF -- "$1" "$2"' _ "$password" "$work/osslsigncode-calls.log"
check "the password is nowhere in the kit or the run's output" \
  bash -c '! grep -rqF -- "$1" "$2" "$3"' _ "$password" "$work/dist" "$work/signed.log"
check "the password file is gone" test -z "$(ls -A "$TMPDIR")"

# Signing that fails, for each of these reasons, fails the run and leaves no kit.
fails_without_kit() {  # what, variable=value...
  local what=$1 out="$work/failing"
  shift
  rm -rf "$out"
  if env "$@" PATH="$work/shim:$PATH" bash "$root/scripts/make-kit.sh" --version "$version" --out "$out" \
    --dll "$dll" >"$work/failing.log" 2>&1; then
    fail "$what: the run ends without error"
  else
    check "$what: no kit, zip or work folder" test -z "$(ls -A "$out")"
    check "$what: the password file is gone" test -z "$(ls -A "$TMPDIR")"
  fi
}
fails_without_kit "a wrong password" VIDADAZUROVA_SIGN_PASSWORD=wrong
fails_without_kit "a certificate file that is missing" VIDADAZUROVA_SIGN_PFX="$work/missing.pfx"
fails_without_kit "a time-stamp server that does not answer" VIDADAZUROVA_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/
check "the time-stamp server was asked for an RFC 3161 stamp" \
  grep -q -- '-ts http://127.0.0.1:9/' "$work/osslsigncode-calls.log"
finish

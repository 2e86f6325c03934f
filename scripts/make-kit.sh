#!/usr/bin/env bash
# Assembles the release kit from built DLLs and support check programs: scripts/release.sh
# calls it with the three clean builds, the tests with their own build's DLL and program.
#
#   make-kit.sh --version V --out DIR --dll FILE [--dll FILE ...] [--exe FILE ...] [--package DIR ...]
#               [--after LAST]
#
# Each package's identity carries the kit's version: Windows takes an update of a package
# only with a higher version, so every kit's version must rise. A package whose identity
# has another version fails the run, and so does a version not higher than LAST, the last
# released kit's (scripts/release.sh finds it from the release tags).
# writes DIR/viDadazUrova-V/ and DIR/viDadazUrova-V.zip: the DLLs and the support check
# programs (--exe; all Authenticode-signed when a certificate is given), the Windows 11
# package folders that are named, each as package/<architecture>/ (x64, arm64, from its
# manifest), the integration guide, the support check's page, symbols/ (the vendor's
# symbol store: each DLL as shipped and the PDB beside its build, which the DLL's debug
# directory names; see docs/RELEASE.md), BUILD-INFO.txt (commit,
# signature, packages) and SHA256SUMS over all of it. A run that fails leaves no kit
# behind.
#
# Signing, from the environment:
#   VIDADAZUROVA_SIGN_PFX            the code-signing certificate with its key (PKCS#12)
#   VIDADAZUROVA_SIGN_PASSWORD       its password (handed to osslsigncode in a private file)
#   VIDADAZUROVA_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server (optional)
#   VIDADAZUROVA_SIGN_URL            the web address shown with the signature (optional)
#   VIDADAZUROVA_SIGN_CAFILE         the root certificates the signatures must verify
#                                    against (optional; default: the system's)
# SOURCE_DATE_EPOCH, when set, gives the files' times in the zip; otherwise the commit's.
set -euo pipefail
umask 022
root=$(cd "$(dirname "$0")/.." && pwd)

die() { echo "make-kit: $*" >&2; exit 1; }

version="" out="" after="" packages=() dlls=() exes=()
while [ $# -gt 0 ]; do
  case "$1" in
    --version) version="$2"; shift 2 ;;
    --after) after="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --dll) dlls+=("$2"); shift 2 ;;
    --exe) exes+=("$2"); shift 2 ;;
    --package) packages+=("$2"); shift 2 ;;
    *) die "unknown argument $1" ;;
  esac
done
[ -n "$version" ] && [ -n "$out" ] && [ ${#dlls[@]} -gt 0 ] || die "usage: --version V --out DIR --dll FILE... [--exe FILE...]"
# The DLLs and the programs are shipped, checked and signed alike.
images=("${dlls[@]}" ${exes[@]+"${exes[@]}"})
# A package's version has four parts of 0 to 65535.
is_package_version() {  # version
  [[ "$1" =~ ^[0-9]{1,5}\.[0-9]{1,5}\.[0-9]{1,5}\.[0-9]{1,5}$ ]] || return 1
  local part
  for part in ${1//./ }; do [ "$((10#$part))" -le 65535 ] || return 1; done
}
version_higher() {  # a b: a is higher than b, part by part
  local -a x y
  IFS=. read -r -a x <<<"$1"
  IFS=. read -r -a y <<<"$2"
  local i
  for i in 0 1 2 3; do
    if [ "$((10#${x[$i]:-0}))" -ne "$((10#${y[$i]:-0}))" ]; then
      [ "$((10#${x[$i]:-0}))" -gt "$((10#${y[$i]:-0}))" ]
      return
    fi
  done
  return 1
}
if [ ${#packages[@]} -gt 0 ]; then
  is_package_version "$version" || die "version $version is no package version (four parts of 0 to 65535)"
fi
if [ -n "$after" ]; then
  is_package_version "$after" || die "--after $after is no version of four parts"
  version_higher "$version" "$after" ||
    die "version $version is not higher than $after, the last released kit's: Windows would not take its package as an update"
fi
# The <Identity> element of a manifest, on one line.
package_identity() {  # package dir
  tr '\r\n\t' '   ' <"$1/AppxManifest.xml" | grep -o '<Identity[[:space:]][^>]*>' | head -n1
}
# Each package's folder in the kit is named by the architecture its manifest declares.
package_arch() {  # package dir
  package_identity "$1" | sed -n 's/.*[[:space:]]ProcessorArchitecture="\([A-Za-z0-9]*\)".*/\1/p'
}
package_version() {  # package dir
  package_identity "$1" | sed -n 's/.*[[:space:]]Version="\([^"]*\)".*/\1/p'
}
package_archs=()
for package in ${packages[@]+"${packages[@]}"}; do
  [ -f "$package/AppxManifest.xml" ] || die "$package has no AppxManifest.xml"
  arch=$(package_arch "$package")
  [ -n "$arch" ] || die "$package/AppxManifest.xml names no ProcessorArchitecture"
  [ "$(package_version "$package")" = "$version" ] ||
    die "$package/AppxManifest.xml: the identity's version is '$(package_version "$package")', not the kit's $version"
  for seen in ${package_archs[@]+"${package_archs[@]}"}; do
    [ "$seen" != "$arch" ] || die "two packages for $arch"
  done
  package_archs+=("$arch")
done

name="viDadazUrova-$version"
mkdir -p "$out"
out=$(cd "$out" && pwd)
kit="$out/$name"
zipfile="$out/$name.zip"
# An earlier kit of this version must not pass for the result of this run.
rm -rf "$kit" "$zipfile"

stage=$(mktemp -d "$out/.$name.XXXXXX")
secret=""
cleanup() {
  rm -rf "$stage"
  if [ -n "$secret" ]; then rm -f "$secret"; fi
}
trap cleanup EXIT
mkdir "$stage/$name"

# What the kit says it was built from.
if git -C "$root" rev-parse --verify -q HEAD >/dev/null 2>&1; then
  commit=$(git -C "$root" rev-parse HEAD)
  commit_time=$(git -C "$root" log -1 --format=%ct HEAD)
  [ -z "$(git -C "$root" status --porcelain)" ] || commit="$commit with local changes"
else
  commit="(not a git checkout)"
  commit_time=""
fi
epoch=${SOURCE_DATE_EPOCH:-$commit_time}
[ -n "$epoch" ] || die "cannot read the commit (no git checkout, or git refuses it): set SOURCE_DATE_EPOCH"

# LLVM's objdump reads the images of all three machines.
objdump=$(command -v llvm-objdump || command -v llvm-objdump-14) || die "llvm-objdump is missing (package llvm)"
unsigned_sums=""
for dll in "${images[@]}"; do
  [ -f "$dll" ] || die "$dll is missing"
  # A shipped DLL carries no symbols or debug data (the link strips them).
  symbols=$("$objdump" -t "$dll") && sections=$("$objdump" -h "$dll") || die "$dll is no PE image"
  [ -z "$(sed -n '/^SYMBOL TABLE:/,$p' <<<"$symbols" | tail -n +2 | grep .)" ] || die "$dll is not stripped"
  ! grep -q '\.debug' <<<"$sections" || die "$dll has debug sections"
  # Every DLL has the PDB beside it that its debug directory names: a crash in a
  # customer's Explorer must resolve (a GCC build names none, and is no release). The
  # support check program ships without one: a crash of it is no customer's Explorer.
  if [[ "$dll" == *.dll ]]; then
    [ -f "${dll%.dll}.pdb" ] || die "$dll has no PDB beside it (${dll%.dll}.pdb): its crashes would not resolve"
    python3 "$root/scripts/pesymbols.py" show "$dll" "${dll%.dll}.pdb" >/dev/null || die "$dll and its PDB do not match"
  fi
  cp "$dll" "$stage/$name/"
  unsigned_sums+="$(cd "$(dirname "$dll")" && sha256sum "$(basename "$dll")")"$'\n'
done

# The signature's description is the version resource's.
description=$(sed -n 's/.*VALUE "FileDescription", *"\(.*\)".*/\1/p' "$root/resources/viDadazUrova.rc")

sign_dll() {  # in out
  local args=(sign -h sha256 -pkcs12 "$VIDADAZUROVA_SIGN_PFX" -readpass "$secret" -n "$description")
  if [ -n "${VIDADAZUROVA_SIGN_URL:-}" ]; then args+=(-i "$VIDADAZUROVA_SIGN_URL"); fi
  if [ -n "${VIDADAZUROVA_SIGN_TIMESTAMP_URL:-}" ]; then args+=(-ts "$VIDADAZUROVA_SIGN_TIMESTAMP_URL"); fi
  osslsigncode "${args[@]}" -in "$1" -out "$2" >/dev/null || die "signing $(basename "$1") failed"
}

verify_dll() {  # file; prints the signer's subject
  local args=(verify -in "$1") report
  if [ -n "${VIDADAZUROVA_SIGN_CAFILE:-}" ]; then args+=(-CAfile "$VIDADAZUROVA_SIGN_CAFILE"); fi
  report=$(osslsigncode "${args[@]}" 2>&1) || { echo "$report" >&2; die "the signature of $(basename "$1") does not verify"; }
  echo "$report" | sed -n 's/^[[:space:]]*Subject: *//p' | head -n1
}

if [ -n "${VIDADAZUROVA_SIGN_PFX:-}" ]; then
  [ -r "$VIDADAZUROVA_SIGN_PFX" ] || die "VIDADAZUROVA_SIGN_PFX: cannot read $VIDADAZUROVA_SIGN_PFX"
  # The password reaches osslsigncode in a file only this user can read (printf is a
  # shell builtin, so it never shows on a command line); removed at exit on every path.
  secret=$(mktemp)
  chmod 600 "$secret"
  printf '%s' "${VIDADAZUROVA_SIGN_PASSWORD:-}" >"$secret"
  signer=""
  for dll in "${images[@]}"; do
    file="$stage/$name/$(basename "$dll")"
    sign_dll "$file" "$file.signed"
    mv "$file.signed" "$file"
    signer=$(verify_dll "$file")
  done
  rm -f "$secret"
  secret=""
  signature="Authenticode, SHA-256, signed by: $signer"
  if [ -n "${VIDADAZUROVA_SIGN_TIMESTAMP_URL:-}" ]; then
    signature+=$'\n'"Time stamp: RFC 3161, from $VIDADAZUROVA_SIGN_TIMESTAMP_URL"
  else
    signature+=$'\n'"Time stamp: none (the signatures are valid only while the certificate is)"
  fi
else
  signature="NONE. THIS KIT IS UNSIGNED: it was built without a code-signing certificate and
is meant for testing, not for shipping to customers."
fi

package_line="none in this kit"
if [ ${#packages[@]} -gt 0 ]; then
  mkdir "$stage/$name/package"
  package_line=""
  for i in "${!packages[@]}"; do
    cp -R "${packages[$i]}" "$stage/$name/package/${package_archs[$i]}"
    package_line+="${package_line:+, }package/${package_archs[$i]}/"
  done
  package_line+=" (see INTEGRATION.md, \"The Windows 11 package\")"
fi

cp "$root/docs/INTEGRATION.md" "$root/docs/SUPPORT-CHECK.md" "$stage/$name/"

# The symbol store, from the DLLs as shipped (signing changes neither key of an image).
for dll in "${dlls[@]}"; do
  python3 "$root/scripts/pesymbols.py" store "$stage/$name/$(basename "$dll")" "${dll%.dll}.pdb" \
    "$stage/$name/symbols" >/dev/null || die "cannot file the symbols of $(basename "$dll")"
done

cat >"$stage/$name/BUILD-INFO.txt" <<EOF
viDadazUrova $version

Built from commit: $commit
Signature: $signature
Windows 11 packages: $package_line
Symbols: symbols/, a symbol store of the DLLs and their PDBs, for the vendor's debuggers
(not for customers; see docs/RELEASE.md)

SHA-256 of the DLLs and programs as built, before signing. A rebuild of the commit gives
the same bytes; "osslsigncode remove-signature" turns a signed file back into them.
$unsigned_sums
The kit's files, as shipped, are listed with their SHA-256 in SHA256SUMS.
EOF

# The same kit from the same commit is the same zip: fixed modes and times, sorted
# names, no extra fields.
(
  cd "$stage/$name"
  find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | tr '\n' '\0' |
    xargs -0 sha256sum >SHA256SUMS
)
find "$stage/$name" -type d -exec chmod 755 {} +
find "$stage/$name" -type f -exec chmod 644 {} +
find "$stage/$name" -exec touch -h -d "@$epoch" {} +
(
  cd "$stage"
  find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -q -9 "$name.zip" -@
)

mv "$stage/$name" "$kit"
mv "$stage/$name.zip" "$zipfile"
echo "kit: $kit"
echo "zip: $zipfile"
if [ -z "${VIDADAZUROVA_SIGN_PFX:-}" ]; then
  echo "make-kit: no certificate given (VIDADAZUROVA_SIGN_PFX): the kit is UNSIGNED" >&2
fi

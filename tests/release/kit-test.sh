#!/usr/bin/env bash
# The release kit as scripts/make-kit.sh writes it without a certificate, from the DLL
# of this build: its files, checksums, the unsigned notice, the package folder when one
# is given, a zip that holds exactly the folder, and the same zip from a second run.
#   kit-test.sh SOURCE_DIR BUILT_DLL VERSION WORK_DIR
set -euo pipefail
root=$1 dll=$2 version=$3 work=$4
. "$(dirname "$0")/checks.sh"
# The zip's file times; fixed here, so that the test runs outside a git checkout too.
export SOURCE_DATE_EPOCH=1700000000
unset VIDADAZUROVA_SIGN_PFX VIDADAZUROVA_SIGN_PASSWORD VIDADAZUROVA_SIGN_TIMESTAMP_URL
rm -rf "$work"
mkdir -p "$work"
name="viDadazUrova-$version"
dll_name=$(basename "$dll")

# Package folders as the x64 and ARM64 builds configure them.
for arch in x64 arm64; do
  mkdir -p "$work/package-$arch/Assets"
  printf '<?xml version="1.0" encoding="utf-8"?>\n<Package><Identity ProcessorArchitecture="%s"/></Package>\n' \
    "$arch" >"$work/package-$arch/AppxManifest.xml"
  printf 'not really a PNG' >"$work/package-$arch/Assets/Logo.png"
done
packages=(--package "$work/package-x64" --package "$work/package-arm64")

make_kit() {  # out dir, log, make-kit arguments...
  local out=$1 log=$2
  shift 2
  bash "$root/scripts/make-kit.sh" --version "$version" --out "$out" --dll "$dll" "$@" >"$log" 2>&1
}

if ! make_kit "$work/first" "$work/first.log" "${packages[@]}"; then
  cat "$work/first.log"
  fail "make-kit ends without error"
  finish
fi
kit="$work/first/$name"
zip="$work/first/$name.zip"
check "the kit's folder and zip are named by the version" test -d "$kit" -a -f "$zip"
check "the DLL is the build's, byte for byte" cmp -s "$dll" "$kit/$dll_name"
check "the guide is docs/INTEGRATION.md" cmp -s "$root/docs/INTEGRATION.md" "$kit/INTEGRATION.md"
check "the x64 package folder is copied whole, named by its architecture" diff -r "$work/package-x64" "$kit/package/x64"
check "and so is the arm64 one" diff -r "$work/package-arm64" "$kit/package/arm64"
dll_base=${dll_name%.dll}
check "the symbol store holds the DLL as shipped, by its time stamp and size" \
  cmp -s "$dll" "$kit/symbols/$dll_name/$(python3 "$root/scripts/pesymbols.py" show "$dll" | sed -n 's/^image: \([0-9A-Fa-f]*\).*/\1/p')/$dll_name"
check "and the PDB beside the build, by its GUID and age" \
  cmp -s "${dll%.dll}.pdb" "$kit/symbols/$dll_base.pdb/$(python3 "$root/scripts/pesymbols.py" show "$dll" | sed -n 's/^pdb: *\([0-9A-F]*\).*/\1/p')/$dll_base.pdb"
check "the store holds nothing else" test "$(cd "$kit/symbols" && find . -type f | wc -l)" -eq 2
check "SHA256SUMS lists every other file of the kit" \
  test "$(file_list "$kit" | grep -vx SHA256SUMS)" = "$(sed 's/^[0-9a-f]\{64\}  //' "$kit/SHA256SUMS")"
check "SHA256SUMS verifies" bash -c 'cd "$1" && sha256sum --quiet --strict -c SHA256SUMS' _ "$kit"
check "BUILD-INFO names the version" grep -qx "viDadazUrova $version" "$kit/BUILD-INFO.txt"
check "BUILD-INFO says the kit is unsigned" grep -q '^Signature: NONE. THIS KIT IS UNSIGNED' "$kit/BUILD-INFO.txt"
check "BUILD-INFO names both package folders" \
  grep -q '^Windows 11 packages: package/x64/, package/arm64/ ' "$kit/BUILD-INFO.txt"
check "BUILD-INFO gives the DLL's SHA-256 as built" \
  grep -qx "$(sha256sum <"$dll" | cut -d' ' -f1)  $dll_name" "$kit/BUILD-INFO.txt"
check "the run warns that the kit is unsigned" grep -q 'UNSIGNED' "$work/first.log"
mkdir "$work/unzipped"
unzip -q "$zip" -d "$work/unzipped"
check "the zip holds the kit's folder and nothing else" \
  test "$(unzip -Z1 "$zip" | cut -d/ -f1 | sort -u)" = "$name"
check "the zip's files are the folder's" diff -r "$kit" "$work/unzipped/$name"

# Later (zip times go in two-second steps), into another folder: the same bytes.
sleep 2
if make_kit "$work/second" "$work/second.log" "${packages[@]}"; then
  check "a second run gives the same zip" cmp -s "$zip" "$work/second/$name.zip"
  check "and the same SHA256SUMS" cmp -s "$kit/SHA256SUMS" "$work/second/$name/SHA256SUMS"
else
  cat "$work/second.log"
  fail "the second run ends without error"
fi

if make_kit "$work/bare" "$work/bare.log"; then
  check "without a package folder the kit has none" test ! -e "$work/bare/$name/package"
  check "and BUILD-INFO says so" grep -qx 'Windows 11 packages: none in this kit' "$work/bare/$name/BUILD-INFO.txt"
else
  cat "$work/bare.log"
  fail "a kit without a package folder ends without error"
fi

if make_kit "$work/twice" "$work/twice.log" --package "$work/package-x64" --package "$work/package-x64"; then
  fail "two packages for one architecture fail the run"
else
  check "two packages for one architecture leave no kit" test ! -e "$work/twice/$name"
fi

# A run that fails leaves no kit, not even the earlier one of this version.
if bash "$root/scripts/make-kit.sh" --version "$version" --out "$work/second" --dll "$work/missing.dll" \
  >"$work/failed.log" 2>&1; then
  fail "a missing DLL fails the run"
else
  check "a failed run leaves no kit folder, zip or work folder" test -z "$(ls -A "$work/second")"
fi
finish

#!/usr/bin/env bash
# The release kit as scripts/make-kit.sh writes it without a certificate, from the DLL
# of this build: its files, checksums, the unsigned notice, the package folder when one
# is given, a zip that holds exactly the folder, and the same zip from a second run.
# The build's support check program goes in with the DLL, as the release's three do.
#   kit-test.sh SOURCE_DIR BUILT_DLL VERSION WORK_DIR BUILT_CHECK_EXE
set -euo pipefail
root=$1 dll=$2 version=$3 work=$4 exe=$5
. "$(dirname "$0")/checks.sh"
# The zip's file times; fixed here, so that the test runs outside a git checkout too.
export SOURCE_DATE_EPOCH=1700000000
unset VIDADAZUROVA_SIGN_PFX VIDADAZUROVA_SIGN_PASSWORD VIDADAZUROVA_SIGN_TIMESTAMP_URL
rm -rf "$work"
mkdir -p "$work"
name="viDadazUrova-$version"
dll_name=$(basename "$dll")
exe_name=$(basename "$exe")

# Package folders as the x64 and ARM64 builds configure them.
for arch in x64 arm64; do
  mkdir -p "$work/package-$arch/Assets"
  printf '<?xml version="1.0" encoding="utf-8"?>\n<Package>\n  <Identity Name="Orvell.viDadazUrova"\n    Version="%s"\n    ProcessorArchitecture="%s" />\n  <Dependencies><TargetDeviceFamily MinVersion="10.0.22000.0"/></Dependencies>\n</Package>\n' \
    "$version" "$arch" >"$work/package-$arch/AppxManifest.xml"
  printf 'not really a PNG' >"$work/package-$arch/Assets/Logo.png"
done
packages=(--package "$work/package-x64" --package "$work/package-arm64")

make_kit() {  # out dir, log, make-kit arguments...
  local out=$1 log=$2
  shift 2
  bash "$root/scripts/make-kit.sh" --version "$version" --out "$out" --dll "$dll" --exe "$exe" "$@" >"$log" 2>&1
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
check "the support check is the build's, byte for byte" cmp -s "$exe" "$kit/$exe_name"
check "its page is docs/SUPPORT-CHECK.md" cmp -s "$root/docs/SUPPORT-CHECK.md" "$kit/SUPPORT-CHECK.md"
check "the x64 package folder is copied whole, named by its architecture" diff -r "$work/package-x64" "$kit/package/x64"
check "and so is the arm64 one" diff -r "$work/package-arm64" "$kit/package/arm64"
dll_base=${dll_name%.dll}
check "the symbol store holds the DLL as shipped, by its time stamp and size" \
  cmp -s "$dll" "$kit/symbols/$dll_name/$(python3 "$root/scripts/pesymbols.py" show "$dll" | sed -n 's/^image: \([0-9A-Fa-f]*\).*/\1/p')/$dll_name"
check "and the PDB beside the build, by its GUID and age" \
  cmp -s "${dll%.dll}.pdb" "$kit/symbols/$dll_base.pdb/$(python3 "$root/scripts/pesymbols.py" show "$dll" | sed -n 's/^pdb: *\([0-9A-F]*\).*/\1/p')/$dll_base.pdb"
check "the store holds nothing else" test "$(cd "$kit/symbols" && find . -type f | wc -l)" -eq 2
# A DLL without its PDB (a developer's GCC build names none) is no release: its crashes
# would not resolve.
mkdir -p "$work/without-pdb"
cp "$dll" "$work/without-pdb/"
if bash "$root/scripts/make-kit.sh" --version "$version" --out "$work/without-pdb-kit" --dll "$work/without-pdb/$dll_name" \
  --exe "$exe" >"$work/without-pdb.log" 2>&1; then
  fail "a DLL without its PDB fails the run"
else
  check "a DLL without its PDB fails the run, saying so" grep -q "has no PDB beside it" "$work/without-pdb.log"
fi
check "SHA256SUMS lists every other file of the kit" \
  test "$(file_list "$kit" | grep -vx SHA256SUMS)" = "$(sed 's/^[0-9a-f]\{64\}  //' "$kit/SHA256SUMS")"
check "SHA256SUMS verifies" bash -c 'cd "$1" && sha256sum --quiet --strict -c SHA256SUMS' _ "$kit"
check "BUILD-INFO names the version" grep -qx "viDadazUrova $version" "$kit/BUILD-INFO.txt"
check "BUILD-INFO says the kit is unsigned" grep -q '^Signature: NONE. THIS KIT IS UNSIGNED' "$kit/BUILD-INFO.txt"
check "BUILD-INFO names both package folders" \
  grep -q '^Windows 11 packages: package/x64/, package/arm64/ ' "$kit/BUILD-INFO.txt"
check "BUILD-INFO gives the DLL's SHA-256 as built" \
  grep -qx "$(sha256sum <"$dll" | cut -d' ' -f1)  $dll_name" "$kit/BUILD-INFO.txt"
check "and the support check's" grep -qx "$(sha256sum <"$exe" | cut -d' ' -f1)  $exe_name" "$kit/BUILD-INFO.txt"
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

# The package identity's version is the kit's, and it rises with every kit: Windows takes
# an update of a package only with a higher version.
mkdir -p "$work/package-other/Assets"
sed 's/^\(    Version="\)[^"]*"/\19.9.9.9"/' "$work/package-x64/AppxManifest.xml" >"$work/package-other/AppxManifest.xml"
if make_kit "$work/other" "$work/other.log" --package "$work/package-other"; then
  fail "a package whose identity has another version fails the run"
else
  check "a package of another version leaves no kit" test ! -e "$work/other/$name"
  check "and the run says why" grep -q "the identity's version is '9.9.9.9'" "$work/other.log"
fi
IFS=. read -r major minor build revision <<<"$version"
lower="$major.$minor.$build.$((revision - 1))"
[ "$revision" -gt 0 ] || lower="$((major - 1)).$minor.$build.$revision"
higher="$major.$minor.$((build + 1)).0"
if make_kit "$work/after-lower" "$work/after-lower.log" "${packages[@]}" --after "$lower"; then
  check "a version higher than the last released one makes the kit" test -d "$work/after-lower/$name"
else
  cat "$work/after-lower.log"
  fail "a version higher than the last released one ends without error"
fi
for last in "$version" "$higher" "$version.1"; do
  if make_kit "$work/after" "$work/after.log" "${packages[@]}" --after "$last"; then
    fail "a kit after $last fails the run"
  else
    check "a kit after $last leaves no kit" test ! -e "$work/after/$name"
  fi
done
if bash "$root/scripts/make-kit.sh" --version "2.0" --out "$work/short" --dll "$dll" "${packages[@]}" >"$work/short.log" 2>&1; then
  fail "a version of two parts fails a kit with packages"
else
  check "a version of two parts leaves no kit" test -z "$(ls -A "$work/short" 2>/dev/null)"
fi

# The last released kit is the highest v<version> tag before this commit.
repo="$work/tags"
git init -q "$repo"
commit() { git -C "$repo" -c user.name=test -c user.email=test@example.invalid commit -q --allow-empty -m "$1"; }
last_release() { bash "$root/scripts/last-release.sh" "$repo"; }
check "no tag, no last release" test -z "$(last_release)"
commit first
git -C "$repo" tag v1.9.0.0
commit second
git -C "$repo" tag v1.10.0.0
git -C "$repo" tag v3.0   # not a version of four parts
check "the highest tag before this commit, by number" test "$(last_release)" = 1.9.0.0
commit third
check "a tag on an earlier commit counts" test "$(last_release)" = 1.10.0.0
git -C "$repo" checkout -q -b side
commit side
git -C "$repo" tag v7.0.0.0
git -C "$repo" checkout -q -
check "a tag that this commit does not descend from does not count" test "$(last_release)" = 1.10.0.0

# A run that fails leaves no kit, not even the earlier one of this version.
if bash "$root/scripts/make-kit.sh" --version "$version" --out "$work/second" --dll "$work/missing.dll" \
  >"$work/failed.log" 2>&1; then
  fail "a missing DLL fails the run"
else
  check "a failed run leaves no kit folder, zip or work folder" test -z "$(ls -A "$work/second")"
fi
finish

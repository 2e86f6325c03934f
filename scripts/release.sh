#!/usr/bin/env bash
# The release kit for the product's setup engineers: installs what is missing, builds
# the three DLLs afresh (build-release32/, build-release64/ and build-release-arm64/,
# without the tests), and writes
#   dist/viDadazUrova-<version>/  and  dist/viDadazUrova-<version>.zip
# with the DLLs, the support check of each architecture (viDadazUrovaCheck.exe,
# viDadazUrovaCheck64.exe, viDadazUrovaCheckARM64.exe), their checksums, the Windows 11
# package folders of the x64 and ARM64 builds (package/x64/, package/arm64/), the
# integration guide (docs/INTEGRATION.md) and the check's page (docs/SUPPORT-CHECK.md).
# Two runs on the same commit give the same DLLs, programs and checksums.
#
# With VIDADAZUROVA_SIGN_PFX (and VIDADAZUROVA_SIGN_PASSWORD, optionally
# VIDADAZUROVA_SIGN_TIMESTAMP_URL) in the environment all DLLs are Authenticode-signed
# first; without a certificate the kit is unsigned and says so. See scripts/make-kit.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-machine.sh"
bash "$root/scripts/setup-arm64.sh"

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# The release presets of CMakePresets.json: each build's folder, toolchain and options.
build() {  # build dir, preset
  rm -rf "${root:?}/$1"
  (cd "$root" && cmake --preset "$2" >/dev/null && cmake --build --preset "$2" -j "$jobs")
}
build build-release32 release-32
build build-release64 release-64
build build-release-arm64 release-arm64

# The version is the project's (the top CMakeLists.txt), as each build configured it.
version=$(cat "$root/build-release32/generated/version.txt")
for other in build-release64 build-release-arm64; do
  if [ "$version" != "$(cat "$root/$other/generated/version.txt")" ]; then
    echo "release: the builds disagree on the version" >&2
    exit 1
  fi
done

args=(--version "$version" --out "$root/dist"
  --dll "$root/build-release32/bin/viDadazUrova.dll" --dll "$root/build-release64/bin/viDadazUrova64.dll"
  --dll "$root/build-release-arm64/bin/viDadazUrovaARM64.dll"
  --exe "$root/build-release32/bin/viDadazUrovaCheck.exe" --exe "$root/build-release64/bin/viDadazUrovaCheck64.exe"
  --exe "$root/build-release-arm64/bin/viDadazUrovaCheckARM64.exe")
# The Windows 11 package folders that the 64-bit builds configure.
for build in build-release64 build-release-arm64; do
  if [ -f "$root/$build/package/AppxManifest.xml" ]; then
    args+=(--package "$root/$build/package")
  fi
done
# Every released kit's commit carries the tag v<version> (docs/RELEASE.md). The last one
# before this commit bounds the version from below: the package's identity must rise with
# every kit. A tag on this commit itself is this release, rebuilt.
last=$(bash "$root/scripts/last-release.sh" "$root")
if [ -n "$last" ]; then
  args+=(--after "$last")
fi
bash "$root/scripts/make-kit.sh" "${args[@]}"

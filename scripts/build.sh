#!/usr/bin/env bash
# Configures and builds the DLLs with their tests: the 32-bit viDadazUrova.dll into build/,
# the 64-bit viDadazUrova64.dll into build64/ and the ARM64 viDadazUrovaARM64.dll into
# build-arm64/ (each DLL in its bin folder). 64-checked builds the x64 DLL and its suite
# again into build64-checked/, with undefined behaviour trapping and libstdc++'s
# assertions (never shipped; see VIDADAZUROVA_CHECKED in CMakeLists.txt), with GCC: clang's
# traps fire in the test programs' GoogleTest code (docs/HARDENING.md).
#   bash scripts/build.sh [32|64|arm64|64-checked]     (default: the three shipped DLLs)
# (the presets of CMakePresets.json: cmake --preset 64 && cmake --build --preset 64 is the
# same as bash scripts/build.sh 64)
# The ARM64 build needs Zig, which scripts/setup-arm64.sh installs.
#   VIDADAZUROVA_BUILD_JOBS=N: compilers at a time (default: cores); the test command
#   shares the machine's between the builds it runs side by side.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Each build is a preset of CMakePresets.json (its folder, toolchain file and options).
presets=$(cd "$root" && cmake --list-presets=configure | sed -n 's/^ *"\([^"]*\)".*/\1/p')
build() {  # preset
  (cd "$root" && cmake --preset "$1" >/dev/null &&
    cmake --build --preset "$1" -j "${VIDADAZUROVA_BUILD_JOBS:-$(nproc)}")
}
case "${1:-all}" in
  all|both) build 32 && build 64 && build arm64 ;;
  *)
    if grep -qxF -- "$1" <<<"$presets"; then
      build "$1"
    else
      echo "usage: $0 [$(echo $presets | tr ' ' '|')]" >&2
      exit 2
    fi ;;
esac

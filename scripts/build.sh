#!/usr/bin/env bash
# Configures and builds the DLLs with their tests: the 32-bit viDadazUrova.dll into build/,
# the 64-bit viDadazUrova64.dll into build64/ and the ARM64 viDadazUrovaARM64.dll into
# build-arm64/ (each DLL in its bin folder). 64-checked builds the x64 DLL and its suite
# again into build64-checked/, with undefined behaviour trapping and libstdc++'s
# assertions (never shipped; see VIDADAZUROVA_CHECKED in CMakeLists.txt), with GCC: clang's
# traps fire in the test programs' GoogleTest code (docs/HARDENING.md).
#   bash scripts/build.sh [32|64|arm64|64-checked]     (default: the three shipped DLLs)
# The ARM64 build needs Zig, which scripts/setup-arm64.sh installs.
#   VIDADAZUROVA_BUILD_JOBS=N: compilers at a time (default: cores); the test command
#   shares the machine's between the builds it runs side by side.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build() {  # build dir, toolchain file, cmake options...
  local dir=$1 toolchain=$2
  shift 2
  cmake -S "$root" -B "$root/$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" -DCMAKE_BUILD_TYPE=Release "$@" \
    >/dev/null
  cmake --build "$root/$dir" -j "${VIDADAZUROVA_BUILD_JOBS:-$(nproc)}"
}
case "${1:-all}" in
  32) build build toolchain-i686-mingw.cmake ;;
  64) build build64 toolchain-x86_64-mingw.cmake ;;
  arm64) build build-arm64 toolchain-aarch64-zig.cmake ;;
  64-checked) build build64-checked toolchain-x86_64-mingw.cmake -DVIDADAZUROVA_CHECKED=ON -DVIDADAZUROVA_MINGW_COMPILER=gcc ;;
  all|both)
    build build toolchain-i686-mingw.cmake
    build build64 toolchain-x86_64-mingw.cmake
    build build-arm64 toolchain-aarch64-zig.cmake ;;
  *) echo "usage: $0 [32|64|arm64|64-checked]" >&2; exit 2 ;;
esac

#!/usr/bin/env bash
# Configures and builds both DLLs with their tests: the 32-bit viDadazUrova.dll into
# build/ and the 64-bit viDadazUrova64.dll into build64/ (each DLL in its bin folder).
#   bash scripts/build.sh [32|64]     (default: both)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build() {  # build dir, toolchain file
  cmake -S "$root" -B "$root/$1" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$2" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/$1" -j "$(nproc)"
}
case "${1:-both}" in
  32) build build toolchain-i686-mingw.cmake ;;
  64) build build64 toolchain-x86_64-mingw.cmake ;;
  both)
    build build toolchain-i686-mingw.cmake
    build build64 toolchain-x86_64-mingw.cmake ;;
  *) echo "usage: $0 [32|64]" >&2; exit 2 ;;
esac

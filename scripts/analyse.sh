#!/usr/bin/env bash
# The static analyser over the product's own sources (the units, module/ and the support
# check, check/): cppcheck,
# once for each of the three builds' configurations (32-bit, x64, ARM64 with libc++). It
# fails on any finding. A finding that is wrong where it stands is suppressed there, with
# a comment that says why (// cppcheck-suppress ID); docs/HARDENING.md says which checks
# run and why two of cppcheck's style rules do not.
#   bash scripts/analyse.sh [generated-headers folder]    (default: build64/generated)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
generated=${1:-$root/build64/generated}
cd "$root"
sources=(vcl shellext environment cryptmenu server setup module check)
# warning: undefined behaviour, leaks, wrong use of the library; style: among others,
# conditions that are always true or false, shadowed names, unused values; performance
# and portability. Of style, two rules ask for a form, not against a fault: a raw loop
# where an algorithm would do (useStlAlgorithm), and a parameter that could be a pointer
# to const (constParameter: DllMain's and the Win32 callbacks' signatures are fixed).
common=(-q --std=c++17 --language=c++ --library=windows --enable=warning,style,performance,portability
  --inline-suppr --error-exitcode=1 --suppress=missingIncludeSystem --suppress=useStlAlgorithm
  --suppress=constParameter -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0601 -DWINVER=0x0601
  -I . -I "$generated" --template='{file}:{line}: {severity} [{id}] {message}')
failed=0
for config in 32 x64 arm64; do
  case $config in
    32) defines=(--platform=win32A -D_WIN32 -D_M_IX86 -D__i386__) ;;
    x64) defines=(--platform=win64 -D_WIN32 -D_WIN64 -D_M_X64 -D__x86_64__) ;;
    arm64) defines=(--platform=win64 -D_WIN32 -D_WIN64 -D_M_ARM64 -D__aarch64__ -D_LIBCPP_VERSION) ;;
  esac
  if ! cppcheck "${common[@]}" "${defines[@]}" -j "$(nproc)" "${sources[@]}"; then
    echo "cppcheck found the above in the $config configuration"
    failed=1
  fi
done
[ $failed = 0 ] && echo "cppcheck: no findings in the 32-bit, x64 and ARM64 configurations"
exit $failed

#!/usr/bin/env bash
# The test command: installs what is missing, builds the three DLLs, and runs the whole
# suite for each: the 32-bit and x64 suites under Wine in one 64-bit prefix (the 32-bit
# suite runs there as 32-bit programs do on 64-bit Windows), then the ARM64 suite under
# the arm64 Wine, emulated. Arguments go to every ctest run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-machine.sh"
bash "$root/scripts/setup-arm64.sh"
bash "$root/scripts/build.sh"
failed=()
# One test program at a time: they share the prefix's registry.
. "$root/scripts/wine-env.sh" "$root/build/wineprefix"
trap wine_env_stop EXIT
for dir in build build64; do
  echo "=== $dir ($([ $dir = build ] && echo 32 || echo 64)-bit suite) ==="
  (cd "$root/$dir" && ctest --output-on-failure "$@") || failed+=("$dir")
done
wine_env_stop
. "$root/scripts/wine-env-arm64.sh" "$root/build-arm64/wineprefix"
trap wine_env_arm64_stop EXIT
echo "=== build-arm64 (ARM64 suite, emulated) ==="
(cd "$root/build-arm64" && ctest --output-on-failure "$@") || failed+=(build-arm64)
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed suites: ${failed[*]}"
  exit 1
fi

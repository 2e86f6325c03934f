#!/usr/bin/env bash
# The test command: installs what is missing, builds both DLLs, and runs the whole suite
# for each under Wine, in one 64-bit prefix (the 32-bit suite runs there as 32-bit
# programs do on 64-bit Windows). Arguments go to both ctest runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-machine.sh"
bash "$root/scripts/build.sh"
. "$root/scripts/wine-env.sh" "$root/build/wineprefix"
trap wine_env_stop EXIT
# One test program at a time: they share the prefix's registry.
failed=()
for dir in build build64; do
  echo "=== $dir ($([ $dir = build ] && echo 32 || echo 64)-bit suite) ==="
  (cd "$root/$dir" && ctest --output-on-failure "$@") || failed+=("$dir")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed suites: ${failed[*]}"
  exit 1
fi

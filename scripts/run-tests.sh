#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-machine.sh"
bash "$root/scripts/build.sh"
. "$root/scripts/wine-env.sh" "$root/build/wineprefix"
trap wine_env_stop EXIT
# One test program at a time: they share the prefix's registry.
cd "$root/build" && ctest --output-on-failure "$@"

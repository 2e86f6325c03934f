#!/usr/bin/env bash
# The main job: installs what is missing, builds the DLL and shows what it is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup-machine.sh"
bash "$root/scripts/build.sh" >/dev/null
dll="$root/build/bin/viDadazUrova.dll"
echo "== $dll"
file "$dll" 2>/dev/null || true
i686-w64-mingw32-objdump -p "$dll" | awk '/DLL Name:/{print "imports", $3} /^\s+\[ *[0-9]+\] /{print "export", $0}'

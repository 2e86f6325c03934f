#!/usr/bin/env bash
# The floor check fails a tree in which a lower folder includes a higher one, and passes
# the same tree without that include.
set -euo pipefail
python=$1 check=$2 tree=$3
rm -rf "$tree" && mkdir -p "$tree/vcl" "$tree/cryptmenu" "$tree/module"
echo 'set(VIDADAZUROVA_UNIT_DIRS vcl cryptmenu)' > "$tree/CMakeLists.txt"
echo '#include "vcl/Low.h"' > "$tree/cryptmenu/Menu.cpp"
echo '#pragma once' > "$tree/vcl/Low.h"
"$python" "$check" "$tree" > "$tree/clean.txt" || { cat "$tree/clean.txt"; echo "a clean tree failed"; exit 1; }
echo '#include "module/High.h"' >> "$tree/vcl/Low.h"
if "$python" "$check" "$tree" > "$tree/planted.txt"; then cat "$tree/planted.txt"; echo "the planted include passed"; exit 1; fi
grep -q 'UP THE FLOORS: vcl/Low.h includes module/High.h' "$tree/planted.txt"
# A folder built into the module without a floor escapes nothing either.
sed -i '$d' "$tree/vcl/Low.h"
echo 'set(VIDADAZUROVA_UNIT_DIRS vcl cryptmenu attic)' > "$tree/CMakeLists.txt"
if "$python" "$check" "$tree" > "$tree/unplaced.txt"; then cat "$tree/unplaced.txt"; echo "a folder without a floor passed"; exit 1; fi
echo "planted faults found"

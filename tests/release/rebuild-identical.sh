#!/usr/bin/env bash
# Two builds of the same sources give the same DLL: rebuilds the DLL alone (without the
# tests) from a clean tree in another folder, through another path to the sources, and
# at another time than the build under test, and compares the bytes.
#   rebuild-identical.sh SOURCE_DIR TOOLCHAIN_FILE BUILD_TYPE BUILT_DLL WORK_DIR
set -euo pipefail
source_dir=$1 toolchain=$2 build_type=$3 built=$4 work=$5

rm -rf "$work"
mkdir -p "$work"
# The sources under another name: paths that reach the code (__FILE__) would differ.
ln -s "$source_dir" "$work/sources-elsewhere"
jobs=$(nproc)
# Other work runs on the same machine.
[ "$jobs" -le 6 ] || jobs=6
cmake -S "$work/sources-elsewhere" -B "$work/second-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE="$build_type" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/second-build" -j "$jobs" --target viDadazUrova >/dev/null

rebuilt="$work/second-build/bin/$(basename "$built")"
if cmp -s "$built" "$rebuilt"; then
  echo "identical: $built and $rebuilt ($(sha256sum <"$built" | cut -d' ' -f1))"
  rm -rf "$work"
  exit 0
fi
# What differs, for the one who has to find out why (cmp and diff answer 1 here).
set +e
echo "FAIL: two builds of the same sources differ"
echo "differing bytes (offset, octal values), first 20 of $(cmp -l "$built" "$rebuilt" | wc -l):"
cmp -l "$built" "$rebuilt" | head -n 20
echo "their headers:"
diff <(llvm-readobj --file-headers "$built" | tail -n +3) <(llvm-readobj --file-headers "$rebuilt" | tail -n +3) |
  head -n 40
exit 1

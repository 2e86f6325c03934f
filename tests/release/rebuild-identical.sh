#!/usr/bin/env bash
# Two builds of the same sources give the same DLL (and the same PDB, where the build writes
# one): rebuilds the DLL alone (without the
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
# The PDB beside a DLL that has one (the vendor's symbols) is rebuilt byte for byte too.
pdb_built="${built%.dll}.pdb" pdb_rebuilt="${rebuilt%.dll}.pdb"
pdb_same=1
if [ -f "$pdb_built" ]; then
  if [ ! -f "$pdb_rebuilt" ]; then
    echo "FAIL: the second build wrote no $(basename "$pdb_rebuilt")"
    exit 1
  fi
  cmp -s "$pdb_built" "$pdb_rebuilt" || pdb_same=0
fi
if cmp -s "$built" "$rebuilt" && [ $pdb_same = 1 ]; then
  echo "identical: $built and $rebuilt ($(sha256sum <"$built" | cut -d' ' -f1))"
  if [ -f "$pdb_built" ]; then
    echo "identical: $pdb_built and $pdb_rebuilt ($(sha256sum <"$pdb_built" | cut -d' ' -f1))"
  fi
  rm -rf "$work"
  exit 0
fi
if [ $pdb_same = 0 ]; then
  set +e
  echo "FAIL: two builds of the same sources give different PDBs"
  echo "text that only one of them holds, first 20 lines:"
  diff <(strings -n 6 "$pdb_built" | sort -u) <(strings -n 6 "$pdb_rebuilt" | sort -u) | head -n 20
  exit 1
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

#!/usr/bin/env bash
# Two builds of the same sources give the same DLL, the same PDB where the build writes
# one, and the same support check program: rebuilds them alone (without the tests) from a
# clean tree in another folder, through another path to the sources, and at another time
# than the build under test, and compares the bytes.
#   rebuild-identical.sh SOURCE_DIR TOOLCHAIN_FILE BUILD_TYPE BUILT_DLL WORK_DIR BUILT_CHECK_EXE
set -euo pipefail
source_dir=$1 toolchain=$2 build_type=$3 built=$4 work=$5 built_exe=$6

rm -rf "$work"
mkdir -p "$work"
# The sources under another name: paths that reach the code (__FILE__) would differ.
ln -s "$source_dir" "$work/sources-elsewhere"
jobs=$(nproc)
# Other work runs on the same machine.
[ "$jobs" -le 6 ] || jobs=6
cmake -S "$work/sources-elsewhere" -B "$work/second-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE="$build_type" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/second-build" -j "$jobs" --target viDadazUrova viDadazUrovaCheck >/dev/null

status=0
for image in "$built" "$built_exe"; do
  rebuilt="$work/second-build/bin/$(basename "$image")"
  # The PDB beside a DLL that has one (the vendor's symbols) is rebuilt byte for byte too.
  pdb_built="${image%.*}.pdb" pdb_rebuilt="${rebuilt%.*}.pdb"
  if [ "$image" = "$built" ] && [ -f "$pdb_built" ]; then
    if [ ! -f "$pdb_rebuilt" ]; then
      echo "FAIL: the second build wrote no $(basename "$pdb_rebuilt")"
      status=1
    elif cmp -s "$pdb_built" "$pdb_rebuilt"; then
      echo "identical: $pdb_built and $pdb_rebuilt ($(sha256sum <"$pdb_built" | cut -d' ' -f1))"
    else
      status=1
      set +e
      echo "FAIL: two builds of the same sources give different PDBs"
      echo "text that only one of them holds, first 20 lines:"
      diff <(strings -n 6 "$pdb_built" | sort -u) <(strings -n 6 "$pdb_rebuilt" | sort -u) | head -n 20
      set -e
    fi
  fi
  if cmp -s "$image" "$rebuilt"; then
    echo "identical: $image and $rebuilt ($(sha256sum <"$image" | cut -d' ' -f1))"
    continue
  fi
  # What differs, for the one who has to find out why (cmp and diff answer 1 here).
  status=1
  set +e
  echo "FAIL: two builds of the same sources differ: $(basename "$image")"
  echo "differing bytes (offset, octal values), first 20 of $(cmp -l "$image" "$rebuilt" | wc -l):"
  cmp -l "$image" "$rebuilt" | head -n 20
  echo "their headers:"
  diff <(llvm-readobj --file-headers "$image" | tail -n +3) <(llvm-readobj --file-headers "$rebuilt" | tail -n +3) |
    head -n 40
  set -e
done
[ "$status" -ne 0 ] || rm -rf "$work"
exit "$status"

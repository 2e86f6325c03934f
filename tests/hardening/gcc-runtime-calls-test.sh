#!/usr/bin/env bash
# The 32-bit DLL and GCC's libstdc++ (cmake/clang/gcc-runtime-copy.py): the DLL was linked
# with the link's own copy of the runtime, every call that the module's code makes into
# GCC's code passes its arguments as both compilers do (or is reviewed in
# gcc-runtime-calls.txt), and the check refuses the calls that part them.
#   gcc-runtime-calls-test.sh SOURCE_DIR DLL LINK_COPY_DIR CXXFILT PDBUTIL WORK_DIR
set -euo pipefail
root=$1 dll=$2 copy=$3 cxxfilt=$4 pdbutil=$5 work=$6
. "$root/tests/release/checks.sh"
tool="$root/cmake/clang/gcc-runtime-copy.py"
review="$root/tests/hardening/gcc-runtime-calls.txt"
rm -rf "$work"
mkdir -p "$work"

# The PDB names the archive that each object of the image came from: libstdc++'s objects
# must come from the copy, none from GCC's own archive (whose templates clang's code
# would share).
"$pdbutil" dump --modules "${dll%.dll}.pdb" >"$work/modules.txt"
check "the DLL's libstdc++ objects come from the link's copy" \
  grep -q "gcc-runtime\\\\$(basename "$dll")\\\\libstdc++.a" "$work/modules.txt"
check "and none from GCC's archive" bash -c '! grep -q "12-win32/libstdc++.a" "$1"' _ "$work/modules.txt"
check "the functions that the copy renamed include the substring's construction" \
  grep -qx '__ZNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEE12_M_constructIPKwEEvT_S8_St20forward_iterator_tag' \
  "$copy/renamed.txt"

python3 "$tool" check "$copy/taken.txt" "$review" "$cxxfilt" >"$work/real.txt" 2>&1 && real=0 || real=$?
cat "$work/real.txt"
check "every call of the DLL into GCC's code passes alike or is reviewed" test "$real" -eq 0

# Calls that the check must refuse, each added to the DLL's real list (mangled, as the
# link lists them; the 32-bit names carry the leading underscore).
planted() {  # description, mangled name, expected text
  local what=$1 name=$2 text=$3 status=0
  { cat "$copy/taken.txt"; echo "$name"; } >"$work/planted.txt"
  python3 "$tool" check "$work/planted.txt" "$review" "$cxxfilt" >"$work/planted-out.txt" 2>&1 || status=$?
  if [ "$status" -eq 1 ] && grep "^FAIL " "$work/planted-out.txt" | grep -qF -- "$text"; then
    echo "ok: refused: $what"
  else
    cat "$work/planted-out.txt"
    fail "not refused as expected (\"$text\"): $what"
  fi
}
# The call that crashed the 32-bit DLL: GCC's construction of a substring, tag and all.
planted "an iterator tag by value" \
  '__ZNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEE12_M_constructIPKwEEvT_S8_St20forward_iterator_tag' \
  "an empty class by value: std::forward_iterator_tag"
planted "an in_place_t by value" '__Z5PlaceSt10in_place_t' "an empty class by value: std::in_place_t"
planted "a small class returned by a template's instance" '__Z4PairIiESt4pairIiiEv' \
  "returns a class by value: std::pair<int, int>"
planted "a class by value" '__Z4TakeSt4pairIiiE' "a class by value: std::pair<int, int>"
planted "a function whose return type no one reviewed" '__ZNKSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEE4findEPKwjj' \
  "does not give its return type"
finish

#!/usr/bin/env bash
# The crash that crash_host made, read back as the vendor reads a customer's dump: the
# build's DLL and PDB filed in a symbol store (as the release kit files them), and
# scripts/read-dump.py resolving the faulting frame from them alone, once from the dump
# (where the build wrote one) and once from the module+0xOFFSET line.
#   resolve-test.sh SOURCE_DIR BUILT_DLL WORK_DIR dump|line
# (line: the build's crash host writes no dump, only the line; see tests/crash/CrashHost.cpp)
set -euo pipefail
root=$1 dll=$2 work=$3 form=$4
. "$root/tests/release/checks.sh"
store="$work/symbols"
rm -rf "$store"
python3 "$root/scripts/pesymbols.py" store "$dll" "${dll%.dll}.pdb" "$store" >/dev/null
# The reader in the fault's function, in its source file.
function_re='shellext::ReadDropFiles\(.*DropFiles\.cpp:[0-9]+'

if [ "$form" = dump ]; then
  check "the crash host wrote a dump" test -s "$work/crash.dmp"
  python3 "$root/scripts/read-dump.py" --symbols "$store" "$work/crash.dmp" >"$work/dump.txt" 2>&1 || true
  cat "$work/dump.txt"
  check "the dump's module list names the DLL, found in the store" grep -q "^ours: $(basename "$dll") at " "$work/dump.txt"
  check "the fault is in the DLL's reader of the file list, in its source file" \
    bash -c 'grep -A3 "^fault in" "$1" | grep -Eq "$2"' _ "$work/dump.txt" "$function_re"
  check "its caller is on the stack: the handler's Initialize" \
    grep -q 'TqvShellContextMenu::Initialize(.*qvCustomContextMenu.cpp:[0-9]' "$work/dump.txt"
fi
check "the crash host wrote the fault's module+offset line" test -s "$work/crash.dmp.txt"
python3 "$root/scripts/read-dump.py" --symbols "$store" --lines "$work/crash.dmp.txt" >"$work/line.txt" 2>&1 || true
cat "$work/line.txt"
check "the line resolves to the same function and file" grep -Eq "$function_re" "$work/line.txt"
# A stripped copy of the DLL without its PDB resolves to nothing: the names come from the PDB.
mkdir -p "$work/no-pdb"
python3 "$root/scripts/pesymbols.py" store "$dll" "${dll%.dll}.pdb" "$work/no-pdb" >/dev/null
find "$work/no-pdb" -name '*.pdb' -type f -delete
python3 "$root/scripts/read-dump.py" --symbols "$work/no-pdb" --lines "$work/crash.dmp.txt" >"$work/no-pdb.txt" 2>&1 || true
check "without the PDB the store does not resolve it" bash -c '! grep -q "ReadDropFiles" "$1"' _ "$work/no-pdb.txt"
finish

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
  # The same dump as Windows writes it: the module's CodeView record (the PDB's GUID and
  # age) filled in, and its time stamp one that the store does not hold, so that only the
  # record can find the symbols.
  python3 - "$root/scripts" "$dll" "$work/crash.dmp" "$work/with-record.dmp" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[1])
import pesymbols
image = pesymbols.Image(sys.argv[2])
data = bytearray(open(sys.argv[3], "rb").read())
streams, directory = struct.unpack_from("<II", data, 8)
for i in range(streams):
    kind, size, rva = struct.unpack_from("<III", data, directory + 12 * i)
    if kind == 4:
        for m in range(struct.unpack_from("<I", data, rva)[0]):
            at = rva + 4 + 108 * m
            base, size_of_image, _, stamp = struct.unpack_from("<QIII", data, at)
            if (stamp, size_of_image) == (image.time_stamp, image.size_of_image):
                guid = bytes.fromhex(image.pdb_guid)
                raw = struct.pack("<IHH", int.from_bytes(guid[0:4], "big"), int.from_bytes(guid[4:6], "big"),
                                  int.from_bytes(guid[6:8], "big")) + guid[8:]
                record = b"RSDS" + raw + struct.pack("<I", image.pdb_age) + image.pdb_name.encode() + b"\0"
                struct.pack_into("<I", data, at + 16, stamp ^ 0x5A5A5A5A)
                struct.pack_into("<II", data, at + 24 + 52, len(record), len(data))
                data += record
open(sys.argv[4], "wb").write(data)
PY
  python3 "$root/scripts/read-dump.py" --symbols "$store" "$work/with-record.dmp" >"$work/with-record.txt" 2>&1 || true
  check "a module's CodeView record finds its symbols by GUID and age" \
    grep -q "^ours: $(basename "$dll") at .*found by GUID and age" "$work/with-record.txt"
  check "and resolves the same fault" bash -c 'grep -A3 "^fault in" "$1" | grep -Eq "$2"' _ "$work/with-record.txt" "$function_re"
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

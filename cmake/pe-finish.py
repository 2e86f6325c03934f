#!/usr/bin/env python3
"""Finishes a DLL that Zig's linker wrote, in place:

- its export table keeps only the names and ordinals of the list of exports (.def):
  libunwind, linked statically, marks its functions for export, and Zig's driver has no
  option that keeps them out;
- the link time stamps of the file header and the export directory become 0, so that the
  same sources give the same bytes; with --keep-time-stamps (a link with lld's /Brepro,
  whose stamp is a hash of the contents and keys the symbol store) they stay;
- the image checksum is computed anew over the result.

Usage: pe-finish.py [--keep-time-stamps] DLL DEF
       pe-finish.py [--keep-time-stamps] EXE -   (a program: it exports nothing, the unwinder's marks included)
       pe-finish.py --checksum DLL   (the checksum alone: the clang builds, after llvm-strip)
"""
import re
import struct
import sys


def read_def(path):
    exports = {}
    in_exports = False
    for line in open(path, encoding="ascii"):
        line = line.split(";", 1)[0].strip()
        if not line:
            continue
        if line.upper() == "EXPORTS":
            in_exports = True
            continue
        if in_exports:
            m = re.fullmatch(r"(\w+)(?:\s*=\s*\S+)?\s+@(\d+)", line)
            if not m:
                sys.exit("pe-finish: cannot read export line: " + line)
            exports[m.group(1)] = int(m.group(2))
    return exports


def set_checksum(data):
    """The image checksum: 16-bit one's-complement sum of the file with the field itself as
    zero, plus the file's length. Signing tools write it into the image they sign, and
    removing a signature keeps it: an image that carries it already comes back byte for byte."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit("pe-finish: not a PE file")
    checksum_at = pe + 4 + 20 + 64
    struct.pack_into("<I", data, checksum_at, 0)
    padded = data + b"\0" * (len(data) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    struct.pack_into("<I", data, checksum_at, (total + len(data)) & 0xFFFFFFFF)


def main():
    if sys.argv[1] == "--checksum":
        dll = sys.argv[2]
        data = bytearray(open(dll, "rb").read())
        set_checksum(data)
        open(dll, "wb").write(data)
        return
    keep_time_stamps = sys.argv[1] == "--keep-time-stamps"
    dll, def_file = sys.argv[2:4] if keep_time_stamps else sys.argv[1:3]
    wanted = read_def(def_file) if def_file != "-" else {}
    data = bytearray(open(dll, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit("pe-finish: not a PE file: " + dll)
    coff = pe + 4
    sections = struct.unpack_from("<H", data, coff + 2)[0]
    optional_size = struct.unpack_from("<H", data, coff + 16)[0]
    optional = coff + 20
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        sys.exit("pe-finish: not a PE32+ image: " + dll)
    directories = optional + 112
    section_table = optional + optional_size

    def offset_of(rva):
        for i in range(sections):
            s = section_table + 40 * i
            size, address, raw_size, raw = struct.unpack_from("<IIII", data, s + 8)
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        sys.exit("pe-finish: address 0x%x is in no section" % rva)

    if not keep_time_stamps:
        struct.pack_into("<I", data, coff + 4, 0)

    export_rva = struct.unpack_from("<I", data, directories)[0]
    if not wanted:
        # No list: the export directory goes, whatever the linker put there.
        struct.pack_into("<II", data, directories, 0, 0)
        export_rva = 0
    elif not export_rva:
        sys.exit("pe-finish: no export table")
    if export_rva:
        finish_exports(data, export_rva, wanted, offset_of, def_file, keep_time_stamps)
    set_checksum(data)
    open(dll, "wb").write(data)


def finish_exports(data, export_rva, wanted, offset_of, def_file, keep_time_stamps):
    def name_at(rva):
        at = offset_of(rva)
        return bytes(data[at:data.index(b"\0", at)]).decode("ascii")

    ex = offset_of(export_rva)
    (_, _, _, _, _, base, functions, names,
     functions_rva, names_rva, ordinals_rva) = struct.unpack_from("<IIHHIIIIIII", data, ex)
    if not keep_time_stamps:
        struct.pack_into("<I", data, ex + 4, 0)
    name_table, ordinal_table = offset_of(names_rva), offset_of(ordinals_rva)
    kept = []
    for i in range(names):
        name_rva = struct.unpack_from("<I", data, name_table + 4 * i)[0]
        index = struct.unpack_from("<H", data, ordinal_table + 2 * i)[0]
        name = name_at(name_rva)
        if name in wanted:
            if base + index != wanted[name]:
                sys.exit("pe-finish: %s has ordinal %d, not %d" % (name, base + index, wanted[name]))
            kept.append((name_rva, index))
    if len(kept) != len(wanted):
        sys.exit("pe-finish: the DLL lacks exports of " + def_file)
    # The names stay sorted; what is left of both tables is cleared.
    for i in range(names):
        name_rva, index = kept[i] if i < len(kept) else (0, 0)
        struct.pack_into("<I", data, name_table + 4 * i, name_rva)
        struct.pack_into("<H", data, ordinal_table + 2 * i, index)
    last = max(wanted.values()) - base + 1
    table = offset_of(functions_rva)
    for i in range(last, functions):
        struct.pack_into("<I", data, table + 4 * i, 0)
    struct.pack_into("<I", data, ex + 20, last)
    struct.pack_into("<I", data, ex + 24, len(kept))


if __name__ == "__main__":
    main()

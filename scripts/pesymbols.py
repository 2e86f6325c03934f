#!/usr/bin/env python3
"""What ties a PE image to its PDB, and where both go in a symbol store.

A debugger finds an image's PDB by the CodeView record of the image's debug directory (an
RSDS record: the PDB's GUID and age, and its file name), and an image by its file header's
time stamp and its size in memory. A Microsoft symbol store, which a debugger reads as a
symbol server, files them so:

    <name>.pdb/<GUID><age>/<name>.pdb          (GUID as 32 hex digits, age in hex)
    <name>.dll/<TimeDateStamp><SizeOfImage>/<name>.dll   (8 hex digits, then hex)

Used by scripts/make-kit.sh (the kit's symbols/ folder) and scripts/read-dump.py; as a
program:

    pesymbols.py store DLL PDB STORE   files the DLL and its PDB into STORE, after checking
                                       that the DLL's record names this PDB
    pesymbols.py show DLL [PDB]        prints both keys (and whether the PDB matches)

Python 3's standard library only.
"""
import os
import shutil
import struct
import sys

IMAGE_DEBUG_TYPE_CODEVIEW = 2
MSF_MAGIC = b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0"


class SymbolError(Exception):
    pass


def guid_text(raw):
    """A GUID's 16 bytes as a symbol store writes them: its fields in order, upper case."""
    data1, data2, data3 = struct.unpack_from("<IHH", raw)
    return "%08X%04X%04X%s" % (data1, data2, data3, raw[8:16].hex().upper())


class Image:
    """The keys of a PE image: machine, time stamp, size in memory, CodeView record."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] != b"MZ":
            raise SymbolError("%s: not a PE image" % path)
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise SymbolError("%s: not a PE image" % path)
        coff = pe + 4
        self.machine, sections, self.time_stamp = struct.unpack_from("<HHI", data, coff)
        optional_size = struct.unpack_from("<H", data, coff + 16)[0]
        optional = coff + 20
        magic = struct.unpack_from("<H", data, optional)[0]
        self.size_of_image = struct.unpack_from("<I", data, optional + 56)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        debug_rva, debug_size = struct.unpack_from("<II", data, directories + 8 * 6)
        self.pdb_guid = self.pdb_age = self.pdb_name = None
        table = optional + optional_size
        offset = None
        # The sections of code, as (first, end) offsets from the image's base.
        self.code = []
        for i in range(sections):
            size, address, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            if struct.unpack_from("<I", data, table + 40 * i + 36)[0] & 0x20000000:
                self.code.append((address, address + max(size, raw_size)))
            if debug_rva and address <= debug_rva < address + max(size, raw_size):
                offset = raw + debug_rva - address
        if not debug_rva:
            return
        if offset is None:
            raise SymbolError("%s: the debug directory is in no section" % path)
        for at in range(offset, offset + debug_size, 28):
            kind, length, _, pointer = struct.unpack_from("<IIII", data, at + 12)
            if kind == IMAGE_DEBUG_TYPE_CODEVIEW and data[pointer:pointer + 4] == b"RSDS":
                self.pdb_guid = guid_text(data[pointer + 4:pointer + 20])
                self.pdb_age = struct.unpack_from("<I", data, pointer + 20)[0]
                name = data[pointer + 24:pointer + length]
                self.pdb_name = name.split(b"\0", 1)[0].decode("latin-1")

    @property
    def image_key(self):
        return image_key(self.time_stamp, self.size_of_image)

    @property
    def pdb_key(self):
        return None if self.pdb_guid is None else "%s%X" % (self.pdb_guid, self.pdb_age)


def image_key(time_stamp, size_of_image):
    return "%08X%x" % (time_stamp, size_of_image)


def pdb_identity(path):
    """The GUID and age of a PDB (MSF 7.0): its info stream, stream 1."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(MSF_MAGIC):
        raise SymbolError("%s: not a PDB (MSF 7.0)" % path)
    block_size, _, blocks, directory_bytes, _, map_block = struct.unpack_from("<IIIIII", data, len(MSF_MAGIC))
    if block_size not in (512, 1024, 2048, 4096) or len(data) < blocks * block_size:
        raise SymbolError("%s: a damaged PDB" % path)

    def block_count(size):
        return (size + block_size - 1) // block_size

    directory_blocks = struct.unpack_from("<%dI" % block_count(directory_bytes), data, map_block * block_size)
    directory = b"".join(data[b * block_size:(b + 1) * block_size] for b in directory_blocks)[:directory_bytes]
    streams = struct.unpack_from("<I", directory)[0]
    sizes = struct.unpack_from("<%dI" % streams, directory, 4)
    at = 4 + 4 * streams
    info_blocks = None
    for index, size in enumerate(sizes):
        count = 0 if size == 0xFFFFFFFF else block_count(size)
        if index == 1:
            info_blocks = struct.unpack_from("<%dI" % count, directory, at)
            break
        at += 4 * count
    if not info_blocks:
        raise SymbolError("%s: the PDB has no info stream" % path)
    info = b"".join(data[b * block_size:(b + 1) * block_size] for b in info_blocks)
    _, _, age = struct.unpack_from("<III", info)
    return guid_text(info[12:28]), age


def store_paths(image, pdb_name=None):
    """The two paths, relative to a store's root, of an image and its PDB."""
    name = os.path.basename(image.path)
    pdb_name = pdb_name or image.pdb_name
    paths = [os.path.join(name, image.image_key, name)]
    if image.pdb_key:
        paths.append(os.path.join(pdb_name, image.pdb_key, pdb_name))
    return paths


def check_pair(image, pdb):
    """Fails unless the image's CodeView record names this PDB: its file name alone, its
    GUID and its age."""
    if image.pdb_key is None:
        raise SymbolError("%s has no CodeView debug record: no debugger can find its PDB" % image.path)
    if image.pdb_name != os.path.basename(pdb):
        raise SymbolError("%s names the PDB %r, not %s" % (image.path, image.pdb_name, os.path.basename(pdb)))
    guid, age = pdb_identity(pdb)
    if (guid, age) != (image.pdb_guid, image.pdb_age):
        raise SymbolError("%s is not the PDB of %s: %s age %d, the image wants %s age %d" % (
            pdb, image.path, guid, age, image.pdb_guid, image.pdb_age))


def add_to_store(dll, pdb, store):
    image = Image(dll)
    check_pair(image, pdb)
    image_path, pdb_path = store_paths(image)
    for source, relative in ((dll, image_path), (pdb, pdb_path)):
        target = os.path.join(store, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)
        print(relative)


def main(argv):
    try:
        if len(argv) == 5 and argv[1] == "store":
            add_to_store(argv[2], argv[3], argv[4])
            return 0
        if len(argv) in (3, 4) and argv[1] == "show":
            image = Image(argv[2])
            print("image: %s (time stamp %08X, size %x)" % (image.image_key, image.time_stamp, image.size_of_image))
            print("pdb:   %s (%s)" % (image.pdb_key, image.pdb_name))
            if len(argv) == 4:
                check_pair(image, argv[3])
                print("%s matches" % argv[3])
            return 0
    except (SymbolError, OSError, struct.error) as e:
        print("pesymbols: %s" % e, file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

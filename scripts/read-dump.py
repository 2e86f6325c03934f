#!/usr/bin/env python3
"""Reads a customer's crash dump of a shell host against the vendor's symbols: for each of
our DLLs in the dump, the faulting frame (and the return addresses found on the faulting
thread's stack) as function and file:line, through the DLL's PDB. Runs without Windows, for
the DLLs of all three architectures.

  read-dump.py --symbols STORE DUMP.dmp
  read-dump.py --symbols STORE --lines FILE     (or - : standard input)

STORE is a symbol store as the release kit's symbols/ folder is (or a list of them, with
several --symbols). The second form reads the lines that a debugger without symbols
prints, "viDadazUrova64+0x1c3a" (or "viDadazUrova64.dll+1c3a"), and resolves each.

A module of the dump is ours when the store holds its PDB by the GUID and age of its
CodeView record, or, when the dump's record is empty (Wine's dbghelp writes it so), its
image by the time stamp and size of the module. The addresses are resolved by
llvm-symbolizer (Debian's package llvm) from the store's DLL and PDB alone.

Python 3's standard library only, besides llvm-symbolizer.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pesymbols  # noqa: E402

MODULE_LIST_STREAM = 4
THREAD_LIST_STREAM = 3
EXCEPTION_STREAM = 6
SYSTEM_INFO_STREAM = 7
ARCHITECTURES = {0: "x86", 9: "x64", 12: "arm64"}


class DumpError(Exception):
    pass


class Module:
    def __init__(self, name, base, size, time_stamp, cv_guid=None, cv_age=None):
        self.name = name
        self.base = base
        self.size = size
        self.time_stamp = time_stamp
        self.cv_guid = cv_guid
        self.cv_age = cv_age
        self.symbols = None  # the store's (dll, pdb) of this module, once found


class Dump:
    """The streams of a minidump that name modules, the fault and the faulting thread."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"MDMP":
            raise DumpError("%s is not a minidump" % path)
        streams, directory = struct.unpack_from("<II", self.data, 8)
        self.streams = {}
        for i in range(streams):
            kind, size, rva = struct.unpack_from("<III", self.data, directory + 12 * i)
            self.streams.setdefault(kind, (rva, size))
        self.architecture = None
        if SYSTEM_INFO_STREAM in self.streams:
            code = struct.unpack_from("<H", self.data, self.streams[SYSTEM_INFO_STREAM][0])[0]
            self.architecture = ARCHITECTURES.get(code, "architecture %d" % code)
        self.modules = self.read_modules()
        self.exception = self.read_exception()

    def string_at(self, rva):
        length = struct.unpack_from("<I", self.data, rva)[0]
        return self.data[rva + 4:rva + 4 + length].decode("utf-16-le", "replace")

    def read_modules(self):
        if MODULE_LIST_STREAM not in self.streams:
            raise DumpError("the dump has no module list")
        rva = self.streams[MODULE_LIST_STREAM][0]
        count = struct.unpack_from("<I", self.data, rva)[0]
        modules = []
        for i in range(count):
            at = rva + 4 + 108 * i
            base, size, _, time_stamp, name_rva = struct.unpack_from("<QIIII", self.data, at)
            cv_size, cv_rva = struct.unpack_from("<II", self.data, at + 24 + 52)
            name = self.string_at(name_rva)
            guid = age = None
            if cv_size >= 24 and self.data[cv_rva:cv_rva + 4] == b"RSDS":
                guid = pesymbols.guid_text(self.data[cv_rva + 4:cv_rva + 20])
                age = struct.unpack_from("<I", self.data, cv_rva + 20)[0]
            modules.append(Module(re.split(r"[\\/]", name)[-1], base, size, time_stamp, guid, age))
        return modules

    def read_exception(self):
        if EXCEPTION_STREAM not in self.streams:
            return None
        rva = self.streams[EXCEPTION_STREAM][0]
        thread, _, code, flags, _, address = struct.unpack_from("<IIIIQQ", self.data, rva)
        context_size, context_rva = struct.unpack_from("<II", self.data, rva + 8 + 152)
        return {"thread": thread, "code": code, "address": address,
                "context": self.data[context_rva:context_rva + context_size]}

    def thread_stack(self, thread_id):
        """The faulting thread's stack memory as (start address, bytes), or None."""
        if THREAD_LIST_STREAM not in self.streams:
            return None
        rva = self.streams[THREAD_LIST_STREAM][0]
        count = struct.unpack_from("<I", self.data, rva)[0]
        for i in range(count):
            at = rva + 4 + 48 * i
            tid = struct.unpack_from("<I", self.data, at)[0]
            if tid == thread_id:
                start, size, memory_rva = struct.unpack_from("<QII", self.data, at + 24)
                return start, self.data[memory_rva:memory_rva + size]
        return None

    def stack_pointer(self):
        """The faulting thread's stack pointer, from the exception's context record."""
        context = self.exception["context"] if self.exception else b""
        offsets = {"x86": (0xC4, "<I"), "x64": (0x98, "<Q"), "arm64": (0x100, "<Q")}
        if self.architecture not in offsets or len(context) < offsets[self.architecture][0] + 8:
            return None
        at, form = offsets[self.architecture]
        return struct.unpack_from(form, context, at)[0]


class Store:
    """One or more symbol stores, as pesymbols.py files them."""

    def __init__(self, roots):
        self.roots = roots

    def find(self, *parts):
        for root in self.roots:
            path = os.path.join(root, *parts)
            if os.path.isfile(path):
                return path
        return None

    def symbols_of(self, module):
        """The store's DLL and PDB for a module of the dump, or None when it is not ours."""
        name = module.name
        image = self.find(name, pesymbols.image_key(module.time_stamp, module.size), name)
        if module.cv_guid is not None and image is None:
            # The record names the PDB; its DLL is filed by the module's own keys, or is the
            # one store entry of that name whose record matches.
            for root in self.roots:
                folder = os.path.join(root, name)
                for key in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
                    candidate = os.path.join(folder, key, name)
                    found = pesymbols.Image(candidate)
                    if (found.pdb_guid, found.pdb_age) == (module.cv_guid, module.cv_age):
                        image = candidate
        if image is None:
            return None
        found = pesymbols.Image(image)
        pdb = self.find(found.pdb_name, found.pdb_key, found.pdb_name) if found.pdb_key else None
        return (image, pdb) if pdb else None

    def images_named(self, name):
        found = []
        for root in self.roots:
            folder = os.path.join(root, name)
            for key in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
                image = os.path.join(folder, key, name)
                pdb_image = pesymbols.Image(image)
                pdb = self.find(pdb_image.pdb_name, pdb_image.pdb_key, pdb_image.pdb_name)
                if pdb:
                    found.append((image, pdb))
        return found


def symbolizer():
    for name in ("llvm-symbolizer", "llvm-symbolizer-16", "llvm-symbolizer-14"):
        path = shutil.which(name)
        if path:
            return path
    raise DumpError("llvm-symbolizer is missing (Debian's package llvm)")


def demangle(names):
    """Itanium names that llvm-symbolizer leaves as they are (the 32-bit PDB's), through
    llvm-cxxfilt."""
    mangled = sorted({n for n in names if n.startswith(("_Z", "__Z"))})
    tool = shutil.which("llvm-cxxfilt") or shutil.which("llvm-cxxfilt-14") or shutil.which("llvm-cxxfilt-16")
    if not mangled or not tool:
        return {}
    result = subprocess.run([tool], input="\n".join(m[1:] if m.startswith("__Z") else m for m in mangled) + "\n",
                            stdout=subprocess.PIPE, universal_newlines=True, check=False)
    return dict(zip(mangled, result.stdout.splitlines()))


def resolve(symbols, offsets):
    """Function and file:line (inlined frames first) of each offset from the image's base,
    read from the store's DLL and PDB alone: both in one folder, as llvm-symbolizer finds
    a PDB beside the image that names it."""
    image, pdb = symbols
    with tempfile.TemporaryDirectory() as folder:
        os.symlink(os.path.abspath(image), os.path.join(folder, os.path.basename(image)))
        os.symlink(os.path.abspath(pdb), os.path.join(folder, os.path.basename(pdb)))
        result = subprocess.run([symbolizer(), "--obj=" + os.path.join(folder, os.path.basename(image)),
                                 "--relative-address", "--inlines", "--demangle"] +
                                ["0x%x" % o for o in offsets],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
                                cwd=folder, check=False)
    if result.returncode != 0:
        raise DumpError("llvm-symbolizer failed: " + result.stderr.strip())
    answers = []
    for block in result.stdout.strip("\n").split("\n\n"):
        lines = block.splitlines()
        answers.append([(lines[i], lines[i + 1] if i + 1 < len(lines) else "??:0:0")
                        for i in range(0, len(lines), 2)])
    plain = demangle([function for frames in answers for function, _ in frames])
    return [[(plain.get(function, function), place) for function, place in frames] for frames in answers]


def print_frame(label, module, offset, frames):
    print("%s %s+0x%x" % (label, module, offset))
    for i, (function, place) in enumerate(frames):
        place = re.sub(r":0$", "", place)
        print("    %s%s  %s" % ("(inlined) " if i < len(frames) - 1 else "", function, place))


def read_dump(path, store):
    dump = Dump(path)
    ours = []
    for module in dump.modules:
        module.symbols = store.symbols_of(module)
        if module.symbols:
            ours.append(module)
    print("dump: %s (%s, %d modules)" % (path, dump.architecture or "architecture unknown", len(dump.modules)))
    for module in ours:
        how = "GUID and age" if module.cv_guid else "time stamp and size"
        print("ours: %s at 0x%x, size 0x%x (found by %s; PDB %s)" % (
            module.name, module.base, module.size, how, os.path.basename(os.path.dirname(module.symbols[1]))))
    if not ours:
        print("none of the store's DLLs is in the dump")
        return 1
    if not dump.exception:
        print("the dump has no exception stream")
        return 1
    address = dump.exception["address"]
    print("exception 0x%08X at 0x%x, thread %d" % (dump.exception["code"], address, dump.exception["thread"]))

    def owner(at):
        for module in ours:
            if module.base <= at < module.base + module.size:
                return module
        return None

    def in_code(module, offset):
        return any(first <= offset < end for first, end in pesymbols.Image(module.symbols[0]).code)

    fault = owner(address)
    if fault:
        offset = address - fault.base
        print_frame("fault in", fault.name, offset, resolve(fault.symbols, [offset])[0])
    else:
        others = [m for m in dump.modules if m.base <= address < m.base + m.size]
        print("the fault is outside our DLLs%s" % (" (in %s)" % others[0].name if others else ""))

    # The return addresses into our DLLs on the faulting thread's stack, from its stack
    # pointer up: a scan, not an unwind, so a stale value may show among the callers.
    stack = dump.thread_stack(dump.exception["thread"])
    sp = dump.stack_pointer()
    if stack and sp is not None:
        start, memory = stack
        width = 4 if dump.architecture == "x86" else 8
        form = "<I" if width == 4 else "<Q"
        first = max(0, sp - start)
        found = []
        for at in range(first - first % width, len(memory) - width + 1, width):
            value = struct.unpack_from(form, memory, at)[0]
            module = owner(value)
            if module and value != address and in_code(module, value - module.base):
                found.append((start + at, module, value - module.base))
        by_module = {}
        for _, module, offset in found:
            by_module.setdefault(module.name, (module, []))[1].append(offset)
        answers = {name: iter(resolve(m.symbols, offsets)) for name, (m, offsets) in by_module.items()}
        if found:
            print("return addresses into our DLLs on the faulting thread's stack (a scan, innermost first):")
        for where, module, offset in found[:32]:
            print_frame("  at 0x%x:" % where, module.name, offset, next(answers[module.name]))
    return 0


LINE = re.compile(r"([A-Za-z0-9_.-]+?)(?:\.dll)?\s*\+\s*(?:0x)?([0-9a-fA-F]+)\b")


def read_lines(source, store):
    status = 0
    for line in source:
        match = LINE.search(line)
        if not match:
            continue
        name, offset = match.group(1) + ".dll", int(match.group(2), 16)
        images = store.images_named(name)
        if not images:
            print("%s: not in the store" % match.group(0))
            status = 1
            continue
        for symbols in images:
            label = match.group(0) if len(images) == 1 else "%s (build %s)" % (
                match.group(0), os.path.basename(os.path.dirname(symbols[0])))
            print_frame(label + ":", name, offset, resolve(symbols, [offset])[0])
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--symbols", action="append", required=True, help="a symbol store (the kit's symbols/)")
    parser.add_argument("--lines", help="a file of module+offset lines, or - for standard input")
    parser.add_argument("dump", nargs="?")
    args = parser.parse_args()
    store = Store(args.symbols)
    try:
        if args.lines:
            if args.lines == "-":
                return read_lines(sys.stdin, store)
            with open(args.lines) as f:
                return read_lines(f, store)
        if not args.dump:
            parser.error("a dump or --lines is needed")
        return read_dump(args.dump, store)
    except (DumpError, pesymbols.SymbolError, OSError, struct.error) as e:
        print("read-dump: %s" % e, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())

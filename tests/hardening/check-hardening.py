#!/usr/bin/python3
"""The mitigations a DLL that runs inside Explorer must carry, checked on the built image.

  check-hardening.py --objdump OBJDUMP [--objects DIR] [--root PATH ...] DLL...

Each rule that a DLL breaks is reported on a line of its own, starting "FAIL <rule>:";
the exit code is 1 when any rule failed. Run by Debian's Python (/usr/bin/python3) with
its python3-pefile. OBJDUMP disassembles the image (the MinGW objdump for x86 and x64,
llvm-objdump for ARM64). DIR is the build folder of the module's objects, for the
stack-cookie rule's per-function part; each --root is a folder whose path must not
appear in the image (the source and the build folder).
"""
import argparse
import os
import re
import subprocess
import sys

import pefile

# The names in HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs of
# Windows 10 (22H2) and Windows 11, the list the loader maps from its own section
# objects and never searches for (Microsoft: "Dynamic-link library search order", the
# known DLLs). ntdll.dll is not in the key: the loader itself maps it into every process
# before anything else. A DLL outside this list is searched for, and one planted in the
# host's folder (a setup program's download folder) is loaded instead of the system's.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "wldap32.dll", "ws2_32.dll", "ntdll.dll",
}

# The functions that read outside data, by unit: the shell's drop list, the version
# resource of any file the user right-clicks, and the registry's values. Each must be
# built with the stack-cookie check (the unit's object references __stack_chk_fail from
# the function's code). Names are the functions' demangled names up to the parameter list.
OUTSIDE_DATA = {
    "shellext/DropFiles.cpp": ["shellext::ReadDropFiles"],
    # The file's first bytes and its version resource (the readers are inlined here).
    "environment/EncryptedFileRecognition.cpp": ["environment::IsEncryptedFile",
                                                 "environment::GetVersionInfoString"],
    "environment/myregistry.cpp": ["myregistry::TRegistry::ReadText", "myregistry::TRegistry::ReadData",
                                   "myregistry::TRegistry::QueryValueData",
                                   "myregistry::TRegistry::QueryValueInfo"],
}

DYNAMIC_BASE = 0x0040
HIGH_ENTROPY_VA = 0x0020
NX_COMPAT = 0x0100
NO_SEH = 0x0400
RELOCS_STRIPPED = 0x0001
SCN_MEM_SHARED = 0x10000000
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
MACHINE_I386 = 0x014C


class Report:
    def __init__(self, dll):
        self.dll = dll
        self.failures = 0

    def fail(self, rule, message):
        self.failures += 1
        print("FAIL %s: %s: %s" % (rule, os.path.basename(self.dll), message))

    def ok(self, rule, message):
        print("ok   %s: %s: %s" % (rule, os.path.basename(self.dll), message))


def check_headers(pe, report):
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    relocs = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    missing = []
    if not flags & DYNAMIC_BASE:
        missing.append("DYNAMIC_BASE")
    if not flags & NX_COMPAT:
        missing.append("NX_COMPAT")
    # A movable image needs its relocations: without them the loader cannot move it.
    if pe.FILE_HEADER.Characteristics & RELOCS_STRIPPED or relocs.Size == 0:
        missing.append("base relocations")
    if missing:
        report.fail("aslr-nx", "the image lacks %s (DllCharacteristics 0x%04X): it is not "
                    "loaded at a random address or its data can be run" % (", ".join(missing), flags))
    else:
        report.ok("aslr-nx", "dynamic base with relocations, NX (0x%04X)" % flags)

    if pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS:
        if flags & HIGH_ENTROPY_VA:
            report.ok("high-entropy-va", "64-bit ASLR over the whole address space")
        else:
            report.fail("high-entropy-va", "the 64-bit image lacks HIGH_ENTROPY_VA (0x%04X): its "
                        "address is chosen from a 4 GB range only" % flags)

    if pe.FILE_HEADER.Machine == MACHINE_I386:
        if flags & NO_SEH:
            report.ok("no-seh", "the 32-bit image declares NO_SEH")
        else:
            report.fail("no-seh", "the 32-bit image declares neither NO_SEH nor a SafeSEH table "
                        "(0x%04X): an overwritten exception record on its stack can lead "
                        "anywhere" % flags)


def check_sections(pe, report):
    bad = []
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("latin-1")
        c = section.Characteristics
        if c & SCN_MEM_WRITE and c & SCN_MEM_EXECUTE:
            bad.append("%s is writable and executable (0x%08X)" % (name, c))
        if c & SCN_MEM_WRITE and c & SCN_MEM_SHARED:
            bad.append("%s is writable and shared between processes (0x%08X)" % (name, c))
    if bad:
        report.fail("sections", "; ".join(bad))
    else:
        report.ok("sections", "no section is both writable and executable, none writable and shared")


def imported_dlls(pe):
    names = []
    for attr in ("DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_DELAY_IMPORT"):
        for entry in getattr(pe, attr, []):
            names.append(entry.dll.decode("latin-1"))
    return names


def check_imports(pe, report):
    names = imported_dlls(pe)
    unknown = sorted({n for n in names if n.lower() not in KNOWN_DLLS})
    if unknown:
        report.fail("known-dlls", "imports %s, not one of Windows' known DLLs: the loader searches "
                    "for it, and a DLL of that name planted beside the host is loaded instead"
                    % ", ".join(unknown))
    else:
        report.ok("known-dlls", "imports only known DLLs (%s)" % ", ".join(sorted({n.lower() for n in names})))


# Absolute paths of sources as __FILE__, assertions or debug data leave them: a Unix path
# of two or more folders, or a drive path, ending in a source or header name.
SOURCE_PATH = re.compile(rb"(?:/[A-Za-z0-9._+~-]+){2,}\.(?:c|cc|cpp|cxx|h|hh|hpp|hxx|inc|tcc|S|zig)\b|"
                         rb"[A-Za-z]:[\\/](?:[^\\/\0\r\n:*?\"<>|]+[\\/])+[^\\/\0\r\n:*?\"<>|]+\.(?:c|cc|cpp|h|hpp)\b")


def check_paths(pe, data, roots, report):
    found = []
    for root in roots:
        root = os.path.realpath(root).rstrip("/")
        for form, text in (("", root.encode()), (" (UTF-16)", root.encode("utf-16-le"))):
            if len(root) > 1 and text in data:
                found.append("%s%s at offset 0x%X" % (root, form, data.index(text)))
    for match in SOURCE_PATH.finditer(data):
        found.append("%s at offset 0x%X" % (match.group().decode("latin-1"), match.start()))
        if len(found) > 8:
            break
    # The CodeView entry names the image's PDB, which debuggers find on a symbol path by
    # that name: the file name alone, never the folder it was linked in. A Misc entry names
    # the build's image file; other kinds of entry (the extended DLL characteristics of CET)
    # name nothing.
    pdb = None
    for entry in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []):
        kind = entry.struct.Type
        if kind == pefile.DEBUG_TYPE["IMAGE_DEBUG_TYPE_CODEVIEW"]:
            name = codeview_pdb_name(entry)
            if name is None:
                found.append("a CodeView debug entry that is no RSDS record")
            elif re.search(r"[\\/:]", name):
                found.append("the CodeView debug entry names the PDB with a folder: %s" % name)
            else:
                pdb = name
        elif kind == pefile.DEBUG_TYPE["IMAGE_DEBUG_TYPE_MISC"]:
            found.append("a debug directory entry of type %d, which names the build's files" % kind)
    if found:
        report.fail("build-paths", "the image names build paths: " + "; ".join(found[:8]))
    else:
        report.ok("build-paths", "no build folder, source path or debug file name in the image%s" % (
            " (its debug directory names %s alone)" % pdb if pdb else ""))


def codeview_pdb_name(entry):
    """The PDB name of a CodeView debug entry's RSDS record, or None."""
    info = getattr(entry, "entry", None)
    if info is None or getattr(info, "CvSignature", b"") != b"RSDS":
        return None
    name = info.PdbFileName
    return name.rstrip(b"\0").decode("latin-1")


def disassembly(objdump, path):
    return subprocess.run([objdump, "-d", "--no-show-raw-insn", path], check=True,
                          stdout=subprocess.PIPE, universal_newlines=True).stdout


CALL = re.compile(r"^\s*([0-9a-f]+):\s+(?:call[lq]?|bl)\s+(?:0x)?([0-9a-f]+)\b", re.M)
FASTFAIL = re.compile(r"^\s*([0-9a-f]+):\s+(?:int\s+\$0x29|brk\s+#0xf003)\s*$", re.M)
# The fast-fail code is set just before: ecx/rcx = 2 (mov $0x2,%ecx) or x0/w0 = 2.
FAIL_CODE = re.compile(r"mov\s+\$0x2,%[er]?cx|mov\s+[wx]0,\s*#0x2\b|mov\s+[wx]0,\s*#2\b")


def check_cookie_in_image(objdump, dll, report):
    """The image has the module's cookie failure routine (it ends the process with
    __fastfail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE)) and its functions call it."""
    text = disassembly(objdump, dll)
    lines = text.splitlines()
    fastfails = []
    for i, line in enumerate(lines):
        m = FASTFAIL.match(line)
        if m and any(FAIL_CODE.search(prev) for prev in lines[max(0, i - 3):i]):
            fastfails.append(int(m.group(1), 16))
    if not fastfails:
        return None, "the image has no __fastfail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE): no cookie " \
                     "check ends the process at once (none built, or a runtime's failure path)"
    calls = {}
    for m in CALL.finditer(text):
        calls.setdefault(int(m.group(2), 16), []).append(int(m.group(1), 16))
    # The routine starts at the nearest called address at or before its fast fail.
    best = None
    for target in calls:
        for at in fastfails:
            if target <= at < target + 64 and (best is None or target > best):
                best = target
    count = len(calls.get(best, [])) if best is not None else 0
    if count == 0:
        return None, "no function calls the cookie failure routine: no function is built with stack cookies"
    return count, None


def object_functions(objdump, path):
    """Each function of an object file with whether its code references __stack_chk_fail."""
    text = subprocess.run([objdump, "-dr", "-C", path], check=True, stdout=subprocess.PIPE,
                          universal_newlines=True).stdout
    functions = {}
    current = None
    for line in text.splitlines():
        m = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if m:
            current = m.group(1)
            functions.setdefault(current, False)
        elif current and re.search(r"\b_*_stack_chk_fail\b", line):
            functions[current] = True
    return functions


def find_object(objects, unit):
    """The unit's object in the build folder, where CMake's rules put it."""
    path = os.path.join(objects, "CMakeFiles", "vidadazurova_core.dir", unit + ".obj")
    return path if os.path.isfile(path) else None


def check_cookies(objdump, dll, objects, report):
    count, problem = check_cookie_in_image(objdump, dll, report)
    if problem:
        report.fail("stack-cookies", problem)
        return
    missing = []
    if objects:
        for unit, wanted in OUTSIDE_DATA.items():
            obj = find_object(objects, unit)
            if not obj:
                missing.append("%s: no object in %s" % (unit, objects))
                continue
            functions = object_functions(objdump, obj)
            for name in wanted:
                hits = [f for f, protected in functions.items() if f.split("(")[0] == name]
                if not hits:
                    missing.append("%s: no function %s" % (unit, name))
                elif not any(functions[f] for f in hits):
                    missing.append("%s is built without the stack-cookie check" % name)
    if missing:
        report.fail("stack-cookies", "; ".join(missing))
    else:
        report.ok("stack-cookies", "%d calls of the module's cookie failure routine%s" % (
            count, ", in each function that reads outside data" if objects else ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--objects")
    parser.add_argument("--root", action="append", default=[])
    parser.add_argument("dlls", nargs="+")
    args = parser.parse_args()
    failures = 0
    for dll in args.dlls:
        report = Report(dll)
        with open(dll, "rb") as f:
            data = f.read()
        pe = pefile.PE(data=data)
        check_headers(pe, report)
        check_sections(pe, report)
        check_imports(pe, report)
        check_paths(pe, data, args.root, report)
        check_cookies(args.objdump, dll, args.objects, report)
        failures += report.failures
    if failures:
        print("%d rule(s) failed" % failures)
        return 1
    print("all rules hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Shows that every rule of check-hardening.py fails on a DLL planted to break it.

  planted-test.py --checker PY --objdump OBJDUMP --objects DIR --cxx CXX --work DIR DLL

Each plant is a copy of the real DLL with one fault patched in (a header bit, a section's
flags, an import's name, a build path, the PDB's name with a folder, the cookie failure
routine), or the real DLL with
one unit's object replaced by one built without the cookie check. The checker must fail
that plant with the plant's own rule and message.
"""
import argparse
import os
import shutil
import subprocess
import sys

import pefile

DYNAMIC_BASE = 0x0040
HIGH_ENTROPY_VA = 0x0020
NX_COMPAT = 0x0100
NO_SEH = 0x0400
SCN_MEM_SHARED = 0x10000000
SCN_MEM_EXECUTE = 0x20000000

failures = 0


def fail(message):
    global failures
    failures += 1
    print("FAIL: " + message)


def plant(real, work, name, patch):
    """A copy of the real DLL with patch(pe) applied; returns its path."""
    path = os.path.join(work, name + "-" + os.path.basename(real))
    pe = pefile.PE(real)
    patch(pe)
    data = bytearray(pe.write())
    pe.close()
    with open(path, "wb") as f:
        f.write(data)
    return path


def patch_bytes(real, work, name, old, new):
    with open(real, "rb") as f:
        data = f.read()
    if old not in data:
        return None
    path = os.path.join(work, name + "-" + os.path.basename(real))
    with open(path, "wb") as f:
        f.write(data.replace(old, new))
    return path


def expect(args, dll, rule, text, extra=()):
    result = subprocess.run([sys.executable, args.checker, "--objdump", args.objdump] + list(extra) + [dll],
                            stdout=subprocess.PIPE, universal_newlines=True)
    lines = [l for l in result.stdout.splitlines() if l.startswith("FAIL %s:" % rule)]
    if result.returncode != 1 or not any(text in l for l in lines):
        fail("%s: the rule %s did not fail with \"%s\":\n%s" % (os.path.basename(dll), rule, text, result.stdout))
    else:
        print("ok: %s fails %s: %s" % (os.path.basename(dll), rule, lines[0]))


def set_flags(clear=0, set_=0):
    def patch(pe):
        pe.OPTIONAL_HEADER.DllCharacteristics = (pe.OPTIONAL_HEADER.DllCharacteristics & ~clear) | set_
    return patch


def section_flags(name, add):
    def patch(pe):
        for s in pe.sections:
            if s.Name.rstrip(b"\0") == name:
                s.Characteristics |= add
    return patch


def main():
    parser = argparse.ArgumentParser()
    for option in ("--checker", "--objdump", "--objects", "--cxx", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--no-seh-check", help="cmake/check-no-seh.sh, for the 32-bit DLL")
    parser.add_argument("dll")
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    real = args.dll
    pe = pefile.PE(real, fast_load=True)
    is64 = pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
    is_x86 = pe.FILE_HEADER.Machine == 0x014C
    is_arm64 = pe.FILE_HEADER.Machine == 0xAA64
    pe.close()

    # Header rules: one bit cleared in a copy.
    expect(args, plant(real, args.work, "no-dynamic-base", set_flags(clear=DYNAMIC_BASE)), "aslr-nx", "DYNAMIC_BASE")
    expect(args, plant(real, args.work, "no-nx", set_flags(clear=NX_COMPAT)), "aslr-nx", "NX_COMPAT")
    if is64:
        expect(args, plant(real, args.work, "no-high-entropy", set_flags(clear=HIGH_ENTROPY_VA)),
               "high-entropy-va", "lacks HIGH_ENTROPY_VA")
    if is_x86:
        expect(args, plant(real, args.work, "no-no-seh", set_flags(clear=NO_SEH)), "no-seh", "neither NO_SEH")

    # Sections: the writable data made executable, then shared.
    expect(args, plant(real, args.work, "data-executable", section_flags(b".data", SCN_MEM_EXECUTE)),
           "sections", ".data is writable and executable")
    expect(args, plant(real, args.work, "data-shared", section_flags(b".data", SCN_MEM_SHARED)),
           "sections", ".data is writable and shared")

    # Imports: kernel32's name in the import table changed to one that is not a known DLL
    # (the same length, so the table stays as it is).
    renamed = None
    for old in (b"KERNEL32.dll", b"kernel32.dll", b"KERNEL32.DLL"):
        renamed = patch_bytes(real, args.work, "unknown-import", old + b"\0", old[:6] + b"33" + old[8:] + b"\0")
        if renamed:
            break
    if renamed:
        expect(args, renamed, "known-dlls", "33.dll")
    else:
        fail("no kernel32 import name to plant a fault in")

    # Build paths: a source path as __FILE__ leaves it, then a build folder in UTF-16,
    # each in the image's bytes (past its end, where a resource or overlay would be).
    with open(real, "rb") as f:
        data = f.read()
    source = os.path.join(args.work, "source-path-" + os.path.basename(real))
    with open(source, "wb") as f:
        f.write(data + b"\0/home/builder/src/viDadazUrova/shellext/DropFiles.cpp\0")
    expect(args, source, "build-paths", "/home/builder/src/viDadazUrova/shellext/DropFiles.cpp")
    folder = os.path.join(args.work, "build-folder-" + os.path.basename(real))
    with open(folder, "wb") as f:
        f.write(data + "\0/srv/ci/build-7\0".encode("utf-16-le"))
    expect(args, folder, "build-paths", "/srv/ci/build-7 (UTF-16)", ["--root", "/srv/ci/build-7"])

    # The PDB's name in the CodeView debug entry given a folder (the same length, so the
    # record stays as it is), as a link that names the PDB by its build path writes it.
    pdb_name = (os.path.splitext(os.path.basename(real))[0] + ".pdb").encode()
    if pdb_name + b"\0" in data:
        with_folder = patch_bytes(real, args.work, "pdb-folder", b"\0" + pdb_name + b"\0",
                                  b"\0" + b"C:\\o\\" + pdb_name[5:] + b"\0")
        expect(args, with_folder, "build-paths", "names the PDB with a folder: C:\\o\\")

    # Stack cookies: the failure routine's fast fail taken out (the image then has no
    # check that ends the process at once) ...
    if is_arm64:
        nofastfail = patch_bytes(real, args.work, "no-fastfail", bytes.fromhex("60003ed4"), bytes.fromhex("1f2003d5"))
    else:
        nofastfail = patch_bytes(real, args.work, "no-fastfail", bytes.fromhex("b902000000cd29"),
                                 bytes.fromhex("b9020000009090"))
    if nofastfail:
        expect(args, nofastfail, "stack-cookies", "no __fastfail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE)")
    else:
        fail("no fast fail in %s to take out" % real)

    # ... and the drop-file reader built without the check: an object of that name whose
    # function has no cookie, in place of the unit's.
    objects = os.path.join(args.work, "objects")
    core = os.path.join("CMakeFiles", "vidadazurova_core.dir")
    for unit in ("shellext/DropFiles.cpp", "environment/EncryptedFileRecognition.cpp", "environment/myregistry.cpp"):
        target = os.path.join(objects, core, unit + ".obj")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(os.path.join(args.objects, core, unit + ".obj"), target)
    unprotected = os.path.join(args.work, "DropFiles.cpp")
    with open(unprotected, "w") as f:
        f.write("#include <cstring>\n#include <vector>\n"
                "namespace shellext { int ReadDropFiles(const char* text, std::vector<char>& out) {\n"
                "  char buffer[64]; std::strncpy(buffer, text, sizeof buffer); out.assign(buffer, buffer + 64);\n"
                "  return buffer[0]; } }\n")
    target = os.path.join(objects, core, "shellext", "DropFiles.cpp.obj")
    subprocess.run([args.cxx, "-O2", "-fno-stack-protector", "-c", unprotected, "-o", target], check=True)
    expect(args, real, "stack-cookies", "shellext::ReadDropFiles is built without the stack-cookie check",
           ["--objects", objects])

    # The build step of the 32-bit DLL (cmake/check-no-seh.sh): a DLL that declares NO_SEH
    # and installs an SEH handler by hand, as a runtime's or a compiler's frame would.
    if is_x86 and args.no_seh_check:
        source = os.path.join(args.work, "SehFrame.cpp")
        with open(source, "w") as f:
            f.write("extern \"C\" __declspec(dllexport) void Guarded() {\n"
                    "  __asm__ volatile(\"pushl $0\\n\\tpushl %%fs:0\\n\\tmovl %%esp, %%fs:0\\n\\t\"\n"
                    "                   \"movl (%%esp), %%eax\\n\\tmovl %%eax, %%fs:0\\n\\taddl $8, %%esp\" ::: \"eax\", \"memory\");\n"
                    "}\n")
        planted_dll = os.path.join(args.work, "seh-frame.dll")
        subprocess.run([args.cxx, "-O2", "-shared", "-Wl,--no-seh", source, "-o", planted_dll], check=True)
        result = subprocess.run(["bash", args.no_seh_check, args.objdump, planted_dll],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        if result.returncode == 0 or "installs an SEH handler" not in result.stdout:
            fail("seh-frame.dll: the build step passed an image that writes fs:[0]:\n" + result.stdout)
        else:
            print("ok: seh-frame.dll fails the build step: " + result.stdout.splitlines()[0])

    if failures:
        print("%d plant(s) not caught" % failures)
        return 1
    print("every plant was caught by its rule")
    return 0


if __name__ == "__main__":
    sys.exit(main())

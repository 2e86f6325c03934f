#!/usr/bin/env python3
"""The 32-bit clang links' own copy of GCC's libstdc++, and the check of what crosses it.

On 32-bit x86 clang and GCC do not agree on every call: an empty class argument (an
iterator tag, for one) gets a stack slot from GCC and none from clang, and in a thiscall
or stdcall each side pops its own count (LLVM issues 58255 and 53061); some small classes
come back in registers from clang and in memory from GCC (LLVM 75411). A template that
both compile into a COMDAT (basic_string's _M_construct, for one) is linked once, and the
other compiler's callers of it then return with the stack off. So that no call crosses
the compilers but into libstdc++'s own entry points:

  prepare  makes a copy of the archive in which every function that it and the link's own
           objects both define as a COMDAT gets another name (definitions and references
           alike): libstdc++'s code then calls GCC's copy, and the link's objects clang's.
           It also lists the functions that the link's objects take from the archive.
  check    reads that list and fails on each function whose signature the two compilers
           can pass differently (an empty class or any class by value, a class returned by
           value), unless the reviewed list lets it through with its reason; the return
           types that a mangled name does not give come from the same list.

  gcc-runtime-copy.py prepare ARCHIVE OUT_DIR INPUT...   (objects and archives of the link)
  gcc-runtime-copy.py link ARCHIVE COMPILER_ARGS...      (prepare for this command line, if it
                                                          links; prints OUT_DIR, or nothing)
  gcc-runtime-copy.py check TAKEN_LIST REVIEWED_LIST [CXXFILT]

OUT_DIR gets libstdc++.a (the copy), renamed.txt and taken.txt (mangled names, one a line).
For link, OUT_DIR is gcc-runtime/<the output's file name>, relative to the link's folder
(the PDB names the archives it read, and so no build folder).
"""
import os
import shlex
import re
import struct
import subprocess
import sys

PREFIX = "__gcc_"
IMAGE_SCN_CNT_CODE = 0x20
IMAGE_SCN_LNK_COMDAT = 0x1000
IMAGE_SCN_MEM_EXECUTE = 0x20000000
EXTERNAL = 2
BIGOBJ_CLASS = bytes.fromhex("c7a1bad1eebaa94baf20faf66aa4dcb8")


def archive_members(data):
    """(name, bytes) of each member of an ar archive, the symbol index left out."""
    if not data.startswith(b"!<arch>\n"):
        raise ValueError("not an archive")
    at, names = 8, b""
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name = header[0:16].decode("latin-1").rstrip()
        size = int(header[48:58].decode("ascii").strip())
        body = data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)
        if name == "//":
            names = body
            continue
        if name in ("/", "/SYM64/", "__.SYMDEF", "__.SYMDEF SORTED"):
            continue
        if name.startswith("/") and name[1:].isdigit():
            start = int(name[1:])
            name = names[start:names.index(b"/\n", start)].decode("latin-1")
        yield name.rstrip("/"), body


def coff_symbols(data):
    """(name, defined, comdat, code) of each external symbol of a COFF object (plain or
    bigobj); nothing for short import records and anything else."""
    if len(data) < 20:
        return
    sig1, sig2 = struct.unpack_from("<HH", data, 0)
    if sig1 == 0 and sig2 == 0xFFFF:
        if data[12:28] != BIGOBJ_CLASS:
            return  # a short import record
        sections, symtab, count = struct.unpack_from("<III", data, 44)
        section_table, symbol_size, number_format = 56, 20, "<i"
    else:
        sections, _, symtab, count, optional = struct.unpack_from("<HIIIH", data, 2)
        section_table, symbol_size, number_format = 20 + optional, 18, "<h"
    flags = []
    for i in range(sections):
        flags.append(struct.unpack_from("<I", data, section_table + 40 * i + 36)[0])
    strings = symtab + symbol_size * count
    i = 0
    while i < count:
        at = symtab + symbol_size * i
        raw = data[at:at + 8]
        if raw[:4] == b"\0\0\0\0":
            offset = struct.unpack_from("<I", raw, 4)[0]
            name = data[strings + offset:data.index(b"\0", strings + offset)]
        else:
            name = raw.rstrip(b"\0")
        value = struct.unpack_from("<I", data, at + 8)[0]
        section = struct.unpack_from(number_format, data, at + 12)[0]
        kind_at = at + 12 + (4 if symbol_size == 20 else 2)
        storage, aux = data[kind_at + 2], data[kind_at + 3]
        i += 1 + aux
        if storage != EXTERNAL:
            continue
        name = name.decode("latin-1")
        if section > 0:
            f = flags[section - 1]
            yield name, True, bool(f & IMAGE_SCN_LNK_COMDAT), bool(f & (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE))
        elif section == 0 and value == 0:
            yield name, False, False, False


def objects_of(path):
    data = open(path, "rb").read()
    if data.startswith(b"!<arch>\n"):
        for name, body in archive_members(data):
            yield path + "(" + name + ")", body
    else:
        yield path, data


class Symbols:
    def __init__(self):
        self.comdat_code = set()  # functions defined in a COMDAT section
        self.defined = set()
        self.undefined = set()

    def add(self, path):
        for _, data in objects_of(path):
            for name, defined, comdat, code in coff_symbols(data):
                if defined:
                    self.defined.add(name)
                    if comdat and code:
                        self.comdat_code.add(name)
                else:
                    self.undefined.add(name)


def prepare(archive, out_dir, inputs):
    ours, gcc = Symbols(), Symbols()
    for path in inputs:
        ours.add(path)
    gcc.add(archive)
    # Only functions that both sides instantiate as COMDATs: a function of the module that
    # replaces one of the runtime's on purpose (its terminate handler) is no COMDAT and
    # keeps its name, and data (type information, a template's static variables) stays
    # one object for both.
    renamed = sorted(ours.comdat_code & gcc.comdat_code)
    taken = sorted((ours.undefined - ours.defined) & gcc.defined)
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "renamed.txt"), "w") as out:
        out.writelines(name + "\n" for name in renamed)
    with open(os.path.join(out_dir, "taken.txt"), "w") as out:
        out.writelines(name + "\n" for name in taken)
    rename_file = os.path.join(out_dir, "redefine-syms.txt")
    with open(rename_file, "w") as out:
        out.writelines(name + " " + PREFIX + name + "\n" for name in renamed)
    copy = os.path.join(out_dir, "libstdc++.a")
    objcopy = os.environ.get("OBJCOPY", "i686-w64-mingw32-objcopy")
    # -D: no time stamps or owners in the copy, so that each link reads the same bytes.
    subprocess.run([objcopy, "-D", "--redefine-syms=" + rename_file, archive, copy + ".tmp"], check=True)
    os.replace(copy + ".tmp", copy)


# Classes that hold nothing: a by-value argument of one is where the compilers part.
EMPTY_CLASS = re.compile(r"""^std::(
    \w+_iterator_tag | integral_constant<.*> | __true_type | __false_type | true_type | false_type
  | allocator<.*> | piecewise_construct_t | nothrow_t | in_place_t | in_place_type_t<.*>
  | in_place_index_t<.*> | nullopt_t | monostate | less<.*> | greater<.*> | equal_to<.*> | hash<.*>
  | default_delete<.*> | __ops::.* | _Identity<.*> | _Select1st<.*> | __detail::.* | ranges::.*
  )$""", re.X)
SCALAR = re.compile(r"^(?:(?:un)?signed |const |volatile )*(?:void|bool|char|wchar_t|char8_t|char16_t|char32_t|"
                    r"short|int|long|long long|__int128|float|double|long double|decltype\(nullptr\)|"
                    r"unsigned|unsigned (?:char|short|int|long|long long|__int128)|signed char)(?: const)?$")


def split_top(text, separator):
    """text split at each separator outside <>, () and []."""
    parts, depth, start, i = [], 0, 0, 0
    while i < len(text):
        if text.startswith("operator", i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            j = i + len("operator")
            m = re.match(r"\(\)|\[\]|->\*?|<<=?|>>=?|<=>|[-+*/%^&|~!=<>,]=?|&&|\|\||\+\+|--", text[j:])
            i = j + (m.end() if m else 0)
            continue
        c = text[i]
        if c in "<([":
            depth += 1
        elif c in ">)]":
            depth -= 1
        elif depth == 0 and text.startswith(separator, i):
            parts.append(text[start:i])
            start = i + len(separator)
        i += 1
    parts.append(text[start:])
    return parts


def signature(demangled):
    """(name, return type or None, [parameter types]) of a demangled function name; None
    when it is no function (data, a C name). The mangling gives the return type of a
    template's instance only."""
    text = re.sub(r"( const| volatile| &&| &)+$", "", demangled.strip())
    if not text.endswith(")"):
        return None
    depth = 0
    for i in range(len(text) - 1, -1, -1):
        if text[i] == ")":
            depth += 1
        elif text[i] == "(":
            depth -= 1
            if depth == 0:
                break
    head, params = text[:i], text[i + 1:-1]
    words = [w for w in split_top(head, " ") if w]
    while len(words) >= 2 and re.search(r"(?:^|::)operator$", words[-2]):  # operator new, a conversion
        words[-2:] = [words[-2] + " " + words[-1]]
    returns = " ".join(words[:-1]) or None
    parameters = [p.strip() for p in split_top(params, ",") if p.strip() and p.strip() != "void"]
    return words[-1], returns, parameters


def is_structor(name):
    """A constructor or destructor: it returns nothing."""
    parts = [re.sub(r"<.*>$", "", p) for p in split_top(name, "::")]
    return len(parts) >= 2 and parts[-1].lstrip("~") == parts[-2]


def by_value_class(type_name):
    t = type_name.strip()
    if t in ("...", "void") or t.endswith(("*", "&")) or "(*)" in t or "(&)" in t or SCALAR.match(t):
        return False
    return True


def faults(parameters, returns):
    """Why a call of this signature may cross the compilers wrongly; empty when it cannot."""
    found = []
    for p in parameters:
        if EMPTY_CLASS.match(p.replace(" const", "")):
            found.append("an empty class by value: " + p)
        elif by_value_class(p):
            found.append("a class by value: " + p)
    if returns is not None and by_value_class(returns):
        found.append("returns a class by value: " + returns)
    return found


def demangle(names, cxxfilt):
    # The 32-bit C++ names carry the platform's leading underscore.
    plain = [n[1:] if n.startswith("__Z") else n for n in names]
    out = subprocess.run([cxxfilt], input="\n".join(plain) + "\n", capture_output=True, text=True, check=True)
    return out.stdout.splitlines()


def read_review(path):
    """The reviewed list: 'returns TYPE | FUNCTION' gives the return type that a function's
    header declares where its mangled name does not say it; 'allowed FUNCTION | REASON'
    lets a call through that the rules refuse. FUNCTION is the demangled name; # starts a
    comment line."""
    returns, allowed = {}, {}
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        kind, _, rest = line.partition(" ")
        left, bar, right = rest.rpartition(" | ")
        if not bar or not left.strip() or not right.strip() or kind not in ("returns", "allowed"):
            sys.exit("gcc-runtime-copy: %s:%d: neither 'returns TYPE | FUNCTION' nor 'allowed FUNCTION | REASON'"
                     % (path, number))
        if kind == "returns":
            returns[right.strip()] = left.strip()
        else:
            allowed[left.strip()] = right.strip()
    return returns, allowed


def check(taken_path, review_path, cxxfilt):
    taken = [l.strip() for l in open(taken_path) if l.strip()]
    declared, allowed = read_review(review_path)
    failed, seen = 0, set()
    for name, demangled in zip(taken, demangle(taken, cxxfilt)):
        sig = signature(demangled)
        if sig is None:
            continue  # data (a vtable) or a C function of the runtime's ABI (__cxa_throw)
        seen.add(demangled)
        function, returns, parameters = sig
        unknown = False
        if returns is None and not is_structor(function):
            returns = declared.get(demangled)
            unknown = returns is None
        why = faults(parameters, returns)
        if why and demangled in allowed:
            print("allowed %s: %s" % (demangled, allowed[demangled]))
            why = []
        if unknown:
            why.append("its name does not give its return type, and the review does not either "
                       "(add 'returns TYPE | %s')" % demangled)
        if why:
            failed += 1
            print("FAIL %s (%s): %s" % (demangled, name, "; ".join(why)))
    for function in sorted((set(declared) | set(allowed)) - seen):
        print("note: the reviewed %s is no longer taken" % function)
    print("%d function(s) taken from GCC's libstdc++, %d refused" % (len(taken), failed))
    return 1 if failed else 0


def expand(args):
    for arg in args:
        if arg.startswith("@") and os.path.isfile(arg[1:]):
            yield from expand(shlex.split(open(arg[1:]).read()))
        else:
            yield arg


def link_inputs(args):
    """The output and the object and archive inputs of a compiler command line, or None
    when it does not link."""
    args = list(expand(args))
    if any(a in ("-c", "-S", "-E", "-M", "-MM", "-fsyntax-only") for a in args):
        return None
    output, inputs, i = None, [], 0
    while i < len(args):
        a = args[i]
        if a == "-o" and i + 1 < len(args):
            output = args[i + 1]
            i += 2
            continue
        if not a.startswith("-") and a.endswith((".obj", ".o", ".a")) and os.path.isfile(a):
            inputs.append(a)
        i += 1
    if output is None:
        return None
    return output, inputs


def main(argv):
    if len(argv) >= 4 and argv[1] == "prepare":
        prepare(argv[2], argv[3], argv[4:])
        return 0
    if len(argv) >= 3 and argv[1] == "link":
        found = link_inputs(argv[3:])
        if found:
            out_dir = os.path.join("gcc-runtime", os.path.basename(found[0]))
            prepare(argv[2], out_dir, found[1])
            print(out_dir)
        return 0
    if len(argv) in (4, 5) and argv[1] == "check":
        return check(argv[2], argv[3], argv[4] if len(argv) == 5 else "llvm-cxxfilt")
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

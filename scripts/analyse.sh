#!/usr/bin/env bash
# The static analyser over the product's own sources (the units, module/ and the support
# check, check/): cppcheck,
# once for each of the three builds' configurations (32-bit, x64, ARM64 with libc++). It
# fails on any finding. A finding that is wrong where it stands is suppressed there, with
# a comment that says why (// cppcheck-suppress ID); docs/HARDENING.md says which checks
# run and why two of cppcheck's style rules do not.
#   bash scripts/analyse.sh [build folder]    (default: build64)
# The sources, their include folders and definitions are the build's own: the
# compile_commands.json that CMake writes for the product's targets (the top
# CMakeLists.txt). Every build compiles the same units with the same definitions, so one
# build's commands serve the three configurations; what tells them apart is the
# compiler's own, below.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build64}" && pwd)
commands="$build/compile_commands.json"
[ -f "$commands" ] || { echo "analyse: no $commands (configure the build first: scripts/build.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$root"
# cppcheck reads include folders and definitions from each command, not from the response
# files that CMake hands the MinGW compilers: the project that it gets has them spelt out,
# and nothing else of the compilers' options.
python3 - "$commands" "$work/compile_commands.json" <<'PY'
import json, os, shlex, sys

def expanded(tokens, directory):
    for token in tokens:
        if token.startswith("@"):
            with open(os.path.join(directory, token[1:]), encoding="utf-8") as f:
                yield from expanded(shlex.split(f.read()), directory)
        else:
            yield token

entries = []
for entry in json.load(open(sys.argv[1], encoding="utf-8")):
    if not entry["file"].endswith(".cpp"):
        continue
    tokens = list(expanded(shlex.split(entry["command"]), entry["directory"]))
    arguments = [tokens[0]]
    i = 1
    while i < len(tokens):
        token = tokens[i]
        if token in ("-I", "-D", "-U", "-isystem") and i + 1 < len(tokens):
            arguments += [token, tokens[i + 1]]
            i += 1
        elif token.startswith(("-I", "-D", "-U", "-std=")):
            arguments.append(token)
        i += 1
    arguments += ["-c", entry["file"]]
    entries.append({"directory": entry["directory"], "arguments": arguments, "file": entry["file"]})
if not entries:
    sys.exit("analyse: no C++ sources in " + sys.argv[1])
json.dump(entries, open(sys.argv[2], "w", encoding="utf-8"), indent=1)
PY
# warning: undefined behaviour, leaks, wrong use of the library; style: among others,
# conditions that are always true or false, shadowed names, unused values; performance
# and portability. Of style, two rules ask for a form, not against a fault: a raw loop
# where an algorithm would do (useStlAlgorithm), and a parameter that could be a pointer
# to const (constParameter: DllMain's and the Win32 callbacks' signatures are fixed).
common=(-q --language=c++ --library=windows --enable=warning,style,performance,portability
  --inline-suppr --error-exitcode=1 --suppress=missingIncludeSystem --suppress=useStlAlgorithm
  --suppress=constParameter --project="$work/compile_commands.json" --relative-paths="$root"
  --template='{file}:{line}: {severity} [{id}] {message}')
failed=0
for config in 32 x64 arm64; do
  case $config in
    32) defines=(--platform=win32A -D_WIN32 -D_M_IX86 -D__i386__) ;;
    x64) defines=(--platform=win64 -D_WIN32 -D_WIN64 -D_M_X64 -D__x86_64__) ;;
    arm64) defines=(--platform=win64 -D_WIN32 -D_WIN64 -D_M_ARM64 -D__aarch64__ -D_LIBCPP_VERSION) ;;
  esac
  if ! cppcheck "${common[@]}" "${defines[@]}" -j "$(nproc)"; then
    echo "cppcheck found the above in the $config configuration"
    failed=1
  fi
done
[ $failed = 0 ] && echo "cppcheck: no findings in the 32-bit, x64 and ARM64 configurations"
exit $failed

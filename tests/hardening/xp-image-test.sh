#!/usr/bin/env bash
# What Windows XP needs of a DLL built by lld: an OS and subsystem version it accepts
# (lld's default, 6.0, it refuses), and no native thread-local data in the module's code
# (a DLL that LoadLibrary loads on XP gets no TLS slot; the emulation through libgcc, which
# GCC's libstdc++ uses itself, works there).
#   xp-image-test.sh SOURCE_DIR DLL BUILD_DIR CXX HIGHEST_VERSION WORK_DIR
# HIGHEST_VERSION: 5.1 (XP) for the 32-bit DLL, 5.2 (XP x64) for the x64 one.
set -euo pipefail
root=$1 dll=$2 build=$3 cxx=$4 highest=$5 work=$6
. "$root/tests/release/checks.sh"
rm -rf "$work"
mkdir -p "$work"
nm=$(command -v llvm-nm || command -v llvm-nm-16 || command -v llvm-nm-14)
readobj=$(command -v llvm-readobj || command -v llvm-readobj-16 || command -v llvm-readobj-14)

version() {  # field of the optional header: major.minor
  local major minor
  major=$("$readobj" --file-headers "$dll" | sed -n "s/^ *Major$1Version: *//p")
  minor=$("$readobj" --file-headers "$dll" | sed -n "s/^ *Minor$1Version: *//p")
  echo "$major.$minor"
}
at_most() { [ "$(printf '%s\n%s\n' "$1" "$2" | sort -t. -k1,1n -k2,2n | tail -n1)" = "$2" ]; }
os=$(version OperatingSystem) subsystem=$(version Subsystem)
echo "OS version $os, subsystem version $subsystem"
check "the OS version is at most $highest (Windows XP)" at_most "$os" "$highest"
check "and so is the subsystem version" at_most "$subsystem" "$highest"

# On XP a DLL at the base lld gives every 32-bit DLL (0x10000000, where many others sit)
# is relocated in most processes, and its pages are no longer shared between them.
if [ "$highest" = 5.1 ]; then
  base=$("$readobj" --file-headers "$dll" | sed -n 's/^ *ImageBase: *//p')
  echo "preferred base $base"
  check "the preferred base is not lld's default for every 32-bit DLL" test "$base" != 0x10000000
fi

# The module's objects, as the DLL links them: no reference to the loader's TLS index.
objects=$(find "$build/CMakeFiles/vidadazurova_core.dir" "$build/module/CMakeFiles" -name '*.obj' | sort)
check "the DLL's objects are there" test -n "$objects"
# shellcheck disable=SC2086
"$nm" -u $objects 2>/dev/null | grep -E '(^|[[:space:]])_+tls_index$' >"$work/native.txt" || true
check "no object of the module uses native thread-local data" test ! -s "$work/native.txt"

# A thread_local of the module's own, as its compiler builds it: emulated, through the same
# function that libstdc++'s thread-locals call; and the same source with native TLS, which
# the look above would find.
printf 'thread_local int counter;\nint Next() { return ++counter; }\n' >"$work/Tls.cpp"
"$cxx" -O2 -c "$work/Tls.cpp" -o "$work/emulated.obj"
"$cxx" -O2 -fno-emulated-tls -c "$work/Tls.cpp" -o "$work/native.obj"
emulated=$("$nm" -u "$work/emulated.obj" | awk '/emutls_get_address$/ {print $2}')
runtime=$("$nm" -u "$("$cxx" -print-file-name=libstdc++.a)" 2>/dev/null | awk '/emutls_get_address$/ {print $2}' | sort -u)
echo "the module's compiler calls ${emulated:-nothing}; libstdc++ calls ${runtime:-nothing}"
check "a thread_local is emulated by default" test -n "$emulated"
check "through the function that libstdc++'s thread-locals call" test "$emulated" = "$runtime"
check "native TLS would be seen" bash -c '"$1" -u "$2" | grep -Eq "(^|[[:space:]])_+tls_index$"' _ "$nm" "$work/native.obj"
finish

#!/usr/bin/env bash
# Installs, from Debian's packages, whatever a fresh machine lacks to build the DLL
# and run its tests under Wine. Safe to run again: it only installs what is missing.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# Wine runs 32-bit programs with its i386 half.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

# imagemagick turns the rendered menu into a PNG for the main job; libxml2-utils' xmllint
# checks the package manifest; osslsigncode, openssl, zip and unzip make, sign and check
# the release kit; python3-pefile reads the DLLs for the hardening check, and cppcheck is
# the analyser of the product's sources.
# proot, qemu-user-static and debootstrap are the ARM64 build's and suite's (see
# scripts/setup-arm64.sh): installed here with the rest, in one go. clang-16 and lld-16
# compile and link the 32-bit and x64 DLLs on MinGW-w64's runtime (clang 16, as Zig's, for
# -gno-codeview-command-line: Debian 12's default clang is 14); llvm brings llvm-objdump,
# llvm-strip, llvm-pdbutil, llvm-cxxfilt and llvm-symbolizer, which read the images and PDBs
# of all three.
for p in cmake make g++-mingw-w64-i686 g++-mingw-w64-x86-64 clang-16 lld-16 wine wine32:i386 wine64 xvfb xauth locales \
  googletest imagemagick libxml2-utils osslsigncode openssl zip unzip proot qemu-user-static debootstrap llvm \
  python3-pefile cppcheck; do
  have "$p" || need+=("$p")
done
# Any npm will do (Node.js's own packages bring one and conflict with Debian's).
command -v npm >/dev/null || need+=(npm)

if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# The tests switch languages through LC_MESSAGES and LC_CTYPE; Wine needs the locales generated.
want_locales="de_DE.UTF-8 de_CH.UTF-8 en_US.UTF-8"
missing=""
for l in $want_locales; do
  norm=$(echo "$l" | sed 's/UTF-8/utf8/')
  locale -a 2>/dev/null | grep -qix "$norm" || missing="$missing $l"
done
if [ -n "$missing" ]; then
  for l in $want_locales; do
    grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null || echo "$l UTF-8" >> /etc/locale.gen
  done
  locale-gen >/dev/null
fi

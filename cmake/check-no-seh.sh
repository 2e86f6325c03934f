#!/usr/bin/env bash
# Fails when a 32-bit image writes the head of the SEH exception list at fs:[0] (an SEH
# handler installed by hand, by a runtime or by a compiler's frame), or does not declare
# NO_SEH. Run after every link of the 32-bit DLL, so the build fails with it.
#   check-no-seh.sh OBJDUMP IMAGE
set -euo pipefail
objdump=$1
image=$2
# AT&T syntax: a store has its destination last ("mov %esp,%fs:0x0", "xchg", "pop
# %fs:0x0"); reads ("mov %fs:0x0,%eax", "push %fs:0x0") leave the list alone.
writes=$("$objdump" -d --no-show-raw-insn "$image" |
  grep -E '(,%fs:(0x0|0)|^\s*[0-9a-f]+:\s+pop[lw]?\s+%fs:(0x0|0))\s*$' || true)
if [ -n "$writes" ]; then
  echo "$image installs an SEH handler (writes fs:[0]) but declares NO_SEH:" >&2
  echo "$writes" >&2
  exit 1
fi
flags=$("$objdump" -p "$image" | awk '/^DllCharacteristics/ {print $2}')
if [ $((0x${flags:-0} & 0x400)) -eq 0 ]; then
  echo "$image does not declare NO_SEH (DllCharacteristics $flags)" >&2
  exit 1
fi

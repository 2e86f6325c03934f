#!/usr/bin/env bash
# Runs tests/checked/PlantedFaults.cpp's program with one planted fault through the
# checked build's runner, and passes only when that run failed the way the checked build
# makes such a fault fail: so a check that stops working, or a run that fails for another
# reason, fails the entry.
#   expect-fault.sh RUNNER PROGRAM KIND
set -uo pipefail
runner=$1 program=$2 kind=$3
output=$("$runner" "$program" "$kind" 2>&1)
code=$?
printf '%s\n' "$output"
fail() { echo "expect-fault: $kind: $1 (exit status $code)"; exit 1; }
has() { printf '%s\n' "$output" | grep -F -q -- "$1"; }
case "$kind" in
  none)
    [ "$code" = 0 ] || fail "the run without a fault failed"
    has "no fault:" || fail "the program did not do its work" ;;
  signed-overflow)
    has "planted fault: before" || fail "the program did not reach the fault"
    has "planted fault: after" && fail "the overflow did not trap"
    # The trap is an illegal instruction, 0xC000001D; Wine gives its low byte.
    [ "$code" = 29 ] || fail "the run did not end with the trap's status" ;;
  index)
    has "planted fault: before" || fail "the program did not reach the fault"
    has "planted fault: after" && fail "the index past the end was not stopped"
    has "Assertion '__n < this->size()' failed" || fail "libstdc++'s assertion did not fire"
    # abort()'s exit code
    [ "$code" = 3 ] || fail "the run did not end with abort's status" ;;
  double-free)
    # The program runs on: only the heap checks can fail it.
    has "planted fault: after" || fail "the program did not run past the second free"
    has "wine-exec-checked: Wine's heap checks reported" || fail "the heap checks reported nothing"
    [ "$code" != 0 ] || fail "the heap message did not fail the run" ;;
  *) fail "no such planted fault" ;;
esac
if [ "$kind" = none ]; then
  echo "expect-fault: the run without a fault passed"
else
  echo "expect-fault: $kind: failed the run, as the checked build must"
fi

#!/usr/bin/env bash
# The test command: installs what is missing, builds the three DLLs, and runs the whole
# suite for each: the 32-bit and x64 suites under Wine (the 32-bit suite runs in 64-bit
# prefixes as 32-bit programs do on 64-bit Windows), then the ARM64 suite under the arm64
# Wine, emulated. Every suite runs as many entries at a time as the machine has cores,
# each running entry in a Wine prefix of its own (scripts/wine-slots.sh). Arguments go to
# every ctest run.
#
# The arm64 root and Zig (scripts/setup-arm64.sh, minutes on a fresh machine, mostly
# waiting for the mirror and the emulated dpkg) are made in the background while the x86
# DLLs build and their suites run. Logs of each phase are in build-logs/.
#   VIDADAZUROVA_SLOTS_X86=N, VIDADAZUROVA_SLOTS_ARM64=N: entries at a time (default: cores)
#   VIDADAZUROVA_SUITES="x86" or "arm64": only those suites (default: "x86 arm64")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
logs="$root/build-logs"
mkdir -p "$logs"
. "$root/scripts/slots-common.sh"

suites=${VIDADAZUROVA_SUITES:-x86 arm64}
want() { case " $suites " in *" $1 "*) return 0 ;; esac; return 1; }
phases=()
phase_start=0
begin() { phase_start=$(date +%s); echo "=== $1 ==="; }
end() { phases+=("$(printf '%-28s %5d s' "$1" $(($(date +%s) - phase_start)))"); }
started=$(date +%s)

begin "packages"
bash "$root/scripts/setup-machine.sh"
end "packages"

# The ARM64 side in the background until its suite needs it, as two jobs that need nothing
# of each other: Zig, then the ARM64 build; the arm64 root, then its template prefix.
# Each job writes its status and its own duration beside its log.
arm64_jobs=()
background() {  # name, command...
  local name=$1
  shift
  (s=$(date +%s); code=0; "$@" >"$logs/$name.log" 2>&1 || code=$?
   echo "$code $(($(date +%s) - s))" >"$logs/$name.status") &
  arm64_jobs+=($!)
}
if want arm64; then
  rm -f "$logs"/arm64-*.status
  background arm64-build bash -c 'bash "$1/scripts/setup-arm64.sh" zig && bash "$1/scripts/build.sh" arm64' sh "$root"
  background arm64-root bash -c 'bash "$1/scripts/setup-arm64.sh" root && . "$1/scripts/wine-slots-arm64.sh" &&
    wine_slots_arm64_template' sh "$root"
fi
# Ends the background jobs with a plain signal (never SIGKILL: proot would leave its
# emulated dpkg running with the host's paths) when this script stops early.
cleanup() {
  local job
  for job in "${arm64_jobs[@]}"; do
    if kill -0 "$job" 2>/dev/null; then
      pkill -TERM -P "$job" 2>/dev/null || true
      kill -TERM "$job" 2>/dev/null || true
      wait "$job" 2>/dev/null || true
    fi
  done
  case "$active_slots" in
    x86) wine_slots_stop ;;
    arm64) wine_slots_arm64_stop ;;
  esac
  return 0
}
active_slots=""
trap cleanup EXIT

failed=()
if want x86; then
begin "build 32-bit and x64"
# The x86 template prefix is made meanwhile; the slots wait for it.
(. "$root/scripts/wine-slots.sh" && wine_slots_template) >"$logs/x86-template.log" 2>&1 &
bash "$root/scripts/build.sh" 32 >"$logs/build-32.log" 2>&1 &
b32=$!
bash "$root/scripts/build.sh" 64 >"$logs/build-64.log" 2>&1 &
b64=$!
build_failed=0
wait $b32 || { tail -n 40 "$logs/build-32.log"; build_failed=1; }
wait $b64 || { tail -n 40 "$logs/build-64.log"; build_failed=1; }
[ $build_failed = 0 ] || { echo "the x86 builds failed"; exit 1; }
end "build 32-bit and x64"

# Both x86 suites at once, each with its half of the slots.
slots=${VIDADAZUROVA_SLOTS_X86:-$(slots_default_count)}
[ "$slots" -lt 2 ] && slots=2
half=$((slots / 2))
begin "x86 prefixes ($slots slots)"
. "$root/scripts/wine-slots.sh"
active_slots=x86
wine_slots_start "$slots" || { echo "the x86 Wine slots did not start"; exit 1; }
slots_write_resource_file "$VIDADAZUROVA_SLOTS/build.json" 0 $((slots - half - 1))
slots_write_resource_file "$VIDADAZUROVA_SLOTS/build64.json" $((slots - half)) $((slots - 1))
end "x86 prefixes ($slots slots)"

begin "32-bit and x64 suites"
suite_pids=()
for dir in build build64; do
  n=$([ $dir = build ] && echo $((slots - half)) || echo $half)
  slots_ctest "$root/$dir" "$n" "$VIDADAZUROVA_SLOTS/$dir.json" "$@" >"$logs/suite-$dir.log" 2>&1 &
  suite_pids+=($!)
done
for i in 0 1; do
  dir=$([ $i = 0 ] && echo build || echo build64)
  code=0
  wait "${suite_pids[$i]}" || code=$?
  echo "--- $dir ($([ $dir = build ] && echo 32 || echo 64)-bit suite) ---"
  cat "$logs/suite-$dir.log"
  [ $code = 0 ] || failed+=("$dir")
done
end "32-bit and x64 suites"
wine_slots_stop
active_slots=""

fi

if want arm64; then
begin "ARM64 build and root (waited)"
for job in "${arm64_jobs[@]}"; do wait "$job" || true; done
end "ARM64 build and root (waited)"
for name in arm64-build arm64-root; do
  read -r code took <"$logs/$name.status" 2>/dev/null || code=unknown
  phases+=("$(printf '%-28s %5d s' "  $name (background)" "${took:-0}")")
  if [ "$code" != 0 ]; then
    tail -n 60 "$logs/$name.log"
    echo "the ARM64 set-up or build failed (build-logs/$name.log)"
    exit 1
  fi
done

slots=${VIDADAZUROVA_SLOTS_ARM64:-$(slots_default_count)}
begin "arm64 prefixes ($slots slots)"
. "$root/scripts/wine-slots-arm64.sh"
active_slots=arm64
wine_slots_arm64_start "$slots" || { echo "the arm64 Wine slots did not start"; exit 1; }
slots_write_resource_file "$VIDADAZUROVA_SLOTS/build-arm64.json" 0 $((slots - 1))
end "arm64 prefixes ($slots slots)"

begin "ARM64 suite"
slots_ctest "$root/build-arm64" "$slots" "$VIDADAZUROVA_SLOTS/build-arm64.json" "$@" ||
  failed+=(build-arm64)
end "ARM64 suite"
wine_slots_arm64_stop
active_slots=""

fi

echo "=== times ==="
printf '%s\n' "${phases[@]}"
printf '%-28s %5d s\n' "whole test command" $(($(date +%s) - started))
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed suites: ${failed[*]}"
  exit 1
fi

#!/usr/bin/env bash
# The test command: installs what is missing, builds the three DLLs, and runs the whole
# suite for each: the 32-bit and x64 suites under Wine (the 32-bit suite runs in 64-bit
# prefixes as 32-bit programs do on 64-bit Windows), then the ARM64 suite under the arm64
# Wine, emulated. Beside the x86 suites, the checked build of the x64 DLL (build64-checked/:
# undefined behaviour traps, libstdc++'s assertions) runs its suite with Wine's heap checks
# (scripts/wine-exec-checked); it is never shipped. The machine's cores make the slots (one
# per core, 2 to 16), each running entry in a Wine prefix of its own (scripts/wine-slots.sh):
# the three x86 suites run side by side on a third of the slots each, the ARM64 suite after
# them on all of them. Arguments go to every ctest run.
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
begin "build 32-bit, x64, x64 checked"
# The x86 template prefix is made meanwhile; the slots wait for it.
(. "$root/scripts/wine-slots.sh" && wine_slots_template) >"$logs/x86-template.log" 2>&1 &
x86_builds=(32 64 64-checked)
# Twice the cores in compilers, shared between the three: as many as the two builds had,
# so that the test files' compilers (up to a gigabyte each) stay within the memory.
build_jobs=$(( (2 * $(nproc) + 2) / 3 ))
build_pids=()
for build in "${x86_builds[@]}"; do
  VIDADAZUROVA_BUILD_JOBS=$build_jobs bash "$root/scripts/build.sh" "$build" >"$logs/build-$build.log" 2>&1 &
  build_pids+=($!)
done
build_failed=0
for i in "${!x86_builds[@]}"; do
  wait "${build_pids[$i]}" || { tail -n 40 "$logs/build-${x86_builds[$i]}.log"; build_failed=1; }
done
[ $build_failed = 0 ] || { echo "the x86 builds failed"; exit 1; }
end "build 32-bit, x64, x64 checked"

# The static analyser over the product's sources, beside the slots and the suites.
(s=$(date +%s); code=0; bash "$root/scripts/analyse.sh" "$root/build64" >"$logs/analyse.log" 2>&1 || code=$?
 echo "$code $(($(date +%s) - s))" >"$logs/analyse.status") &
analyse_job=$!

# The three x86 suites at once, each with its share of the slots (the 32-bit suite takes
# what does not divide).
x86_dirs=(build build64 build64-checked)
slots=${VIDADAZUROVA_SLOTS_X86:-$(slots_default_count)}
[ "$slots" -lt 3 ] && slots=3
share=$((slots / 3))
begin "x86 prefixes ($slots slots)"
. "$root/scripts/wine-slots.sh"
active_slots=x86
wine_slots_start "$slots" || { echo "the x86 Wine slots did not start"; exit 1; }
first=0
declare -A suite_slots
for dir in "${x86_dirs[@]}"; do
  n=$([ $dir = build ] && echo $((slots - 2 * share)) || echo $share)
  suite_slots[$dir]=$n
  slots_write_resource_file "$VIDADAZUROVA_SLOTS/$dir.json" $first $((first + n - 1))
  first=$((first + n))
done
end "x86 prefixes ($slots slots)"

begin "32-bit, x64, checked suites"
suite_pids=()
for dir in "${x86_dirs[@]}"; do
  slots_ctest "$root/$dir" "${suite_slots[$dir]}" "$VIDADAZUROVA_SLOTS/$dir.json" "$@" >"$logs/suite-$dir.log" 2>&1 &
  suite_pids+=($!)
done
for i in "${!x86_dirs[@]}"; do
  dir=${x86_dirs[$i]}
  code=0
  wait "${suite_pids[$i]}" || code=$?
  case $dir in
    build) echo "--- $dir (32-bit suite) ---" ;;
    build64) echo "--- $dir (64-bit suite) ---" ;;
    *) echo "--- $dir (x64 checked suite, Wine's heap checks) ---" ;;
  esac
  cat "$logs/suite-$dir.log"
  [ $code = 0 ] || failed+=("$dir")
done
end "32-bit, x64, checked suites"
wait "$analyse_job" || true
read -r code took <"$logs/analyse.status" 2>/dev/null || code=unknown
phases+=("$(printf '%-28s %5d s' "  cppcheck (beside)" "${took:-0}")")
echo "--- static analysis (cppcheck) ---"
cat "$logs/analyse.log"
[ "$code" = 0 ] || failed+=(cppcheck)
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

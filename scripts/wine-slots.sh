# Source this file (bash) to run the 32-bit and x64 suites several entries at a time:
#   . scripts/wine-slots.sh
#   wine_slots_start [COUNT]        # COUNT slots (default: one per core, 2 to 16)
#   slots_ctest build COUNT "$VIDADAZUROVA_SLOTS/all.json"     # (scripts/slots-common.sh)
#   wine_slots_stop
# Every slot is a copy of one template prefix in memory (scripts/slots-common.sh), made
# by wineboot once per machine start and Wine version, with its own persistent wineserver
# (stdio detached: Wine's service processes must not hold CTest's pipes), its own Xvfb
# and a desktop keeper. scripts/wine-exec runs each entry in the slot CTest gave it.
_wine_slots_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$_wine_slots_root/scripts/slots-common.sh"

# A 64-bit prefix runs both builds: the 64-bit programs natively and the 32-bit ones
# under WOW64, with the registry views and folders that 64-bit Windows gives them.
export WINEARCH=win64
export WINEDEBUG=-all
# No Gecko/Mono prompts; and a crashing test ends at once instead of waiting in winedbg.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# The tests choose languages through LC_MESSAGES (user) and LC_CTYPE (system) themselves.
unset LC_ALL LANG LANGUAGE LC_MESSAGES LC_CTYPE

# The keeper of either x86 build serves both: the desktop belongs to the prefix.
_wine_slots_keeper() {
  local b
  for b in build64 build; do
    [ -f "$_wine_slots_root/$b/bin/desktop_keeper.exe" ] && { echo "$_wine_slots_root/$b/bin/desktop_keeper.exe"; return; }
  done
}

# wineboot starts the prefix's server, which ends once its services have; -w waits for that.
_wine_slots_boot() { wine wineboot -i; wineserver -w || true; }

_wine_slots_start_one() {  # slot dir, template, keeper
  local slot=$1 template=$2 keeper=$3 display prefix
  slots_prepare "$slot" "$template" || return 1
  prefix="$slot/prefix"
  display=$(slots_display_of "$slot")
  (export WINEPREFIX="$prefix" DISPLAY="$display"
   (setsid wineserver -p </dev/null >/dev/null 2>&1 &)
   sleep 0.2
   wine wineboot </dev/null >/dev/null 2>&1
   if [ -n "$keeper" ]; then
     (setsid sh -c 'wine "$1" "$2" >"$3" 2>&1; echo $? >"$4"' sh "$keeper" "Z:$(echo "$slot/keeper.ready" | tr / '\\')" \
       "$slot/keeper.log" "$slot/keeper.exit" </dev/null >/dev/null 2>&1 &)
   fi)
}

wine_slots_stop() {
  local slot
  [ -n "${VIDADAZUROVA_SLOTS:-}" ] || return 0
  for slot in "$VIDADAZUROVA_SLOTS"/*/; do
    [ -f "$slot/env" ] || continue
    (. "$slot/env"; wineserver -k 2>/dev/null || true)
    slots_stop_display "$slot"
  done
  rm -rf "$VIDADAZUROVA_SLOTS"
  unset VIDADAZUROVA_SLOTS
}

# Makes the template prefix unless it is there (one clone makes it while others wait) and
# sets _wine_slots_template to it.
wine_slots_template() {
  local base
  base=$(slots_work_base)
  mkdir -p "$base"
  _wine_slots_template="$base/template-x86-$(wine --version | tr -c 'A-Za-z0-9.\n-' _)"
  slots_make_template "$_wine_slots_template" "$base/template-x86.lock" _wine_slots_boot
}

wine_slots_start() {  # [count]
  local count=${1:-$(slots_default_count)} base template keeper i failed=0 pids
  base=$(slots_work_base)
  wine_slots_template || return 1
  template=$_wine_slots_template
  VIDADAZUROVA_SLOTS=$(slots_folder "$base" x86 wine_slots_stop)
  export VIDADAZUROVA_SLOTS
  keeper=$(_wine_slots_keeper)
  [ -n "$keeper" ] || echo "desktop_keeper.exe is not built yet: the slots' displays are not checked" >&2
  # Only these jobs: the caller may have others running in the background.
  pids=()
  for i in $(seq 0 $((count - 1))); do
    _wine_slots_start_one "$VIDADAZUROVA_SLOTS/$i" "$template" "$keeper" &
    pids+=($!)
  done
  for i in "${pids[@]}"; do wait "$i" || true; done
  for i in $(seq 0 $((count - 1))); do
    [ -f "$VIDADAZUROVA_SLOTS/$i/env" ] || { echo "slot $i did not start" >&2; failed=1; continue; }
    if [ -n "$keeper" ]; then slots_wait_keeper "$VIDADAZUROVA_SLOTS/$i" 300 || failed=1; fi
  done
  echo "$count" >"$VIDADAZUROVA_SLOTS/count"
  slots_write_resource_file "$VIDADAZUROVA_SLOTS/all.json" 0 $((count - 1))
  # A plain `wine` in this shell runs in the first slot.
  . "$VIDADAZUROVA_SLOTS/0/env"
  return $failed
}

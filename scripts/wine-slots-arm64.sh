# Source this file (bash) to run the ARM64 suite several entries at a time under the
# arm64 Wine, emulated:
#   . scripts/wine-slots-arm64.sh
#   wine_slots_arm64_start [COUNT]
#   slots_ctest build-arm64 COUNT "$VIDADAZUROVA_SLOTS/all.json"     # (scripts/slots-common.sh)
#   wine_slots_arm64_stop
# As scripts/wine-slots.sh, with the arm64 template prefix (its wineboot takes about 90 s
# emulated, once per machine start) and, for each slot, the session of
# scripts/wine-env-arm64.sh: one proot that holds the slot's wineserver, Wine's services
# and the desktop keeper for the whole suite, while every program runs in a proot of its
# own (scripts/arm64-run) and returns as soon as it has ended.
_wine_slots_arm64_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$_wine_slots_arm64_root/scripts/slots-common.sh"
. "$_wine_slots_arm64_root/scripts/arm64-paths.sh"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset LC_ALL LANG LANGUAGE LC_MESSAGES LC_CTYPE

# The proot returns once the prefix's server has ended with its services.
_wine_slots_arm64_boot() {
  "$_wine_slots_arm64_root/scripts/arm64-run" sh -c '/usr/lib/wine/wine64 wineboot -i; /usr/lib/wine/wineserver -w'
}

_wine_slots_arm64_start_one() {  # slot dir, template, keeper
  local slot=$1 template=$2 keeper=$3 display prefix
  slots_prepare "$slot" "$template" || return 1
  prefix="$slot/prefix"
  display=$(slots_display_of "$slot")
  # The session: the server, wineboot (the services), then the keeper, which starts the
  # desktop process here rather than in the first program's proot and holds it; then it
  # waits for the server to end.
  (export WINEPREFIX="$prefix" DISPLAY="$display"
   setsid "$_wine_slots_arm64_root/scripts/arm64-run" sh -c '
      /usr/lib/wine/wineserver -f -p &
      server=$!
      sleep 1
      /usr/lib/wine/wine64 wineboot
      if [ -n "$1" ]; then
        (/usr/lib/wine/wine64 "$1" "$2" >"$3" 2>&1; echo $? >"$4") &
      else
        /usr/lib/wine/wine64 rundll32.exe user32.dll,GetDesktopWindow
        : >"$5"
      fi
      wait $server' sh "$keeper" "Z:$(echo "$slot/keeper.ready" | tr / '\\')" "$slot/keeper.log" \
      "$slot/keeper.exit" "$slot/keeper.ready" </dev/null >/dev/null 2>&1 &)
}

wine_slots_arm64_stop() {
  local slot
  [ -n "${VIDADAZUROVA_SLOTS:-}" ] || return 0
  for slot in "$VIDADAZUROVA_SLOTS"/*/; do
    [ -f "$slot/env" ] || continue
    # The server ends every program of the slot; its session's proot then returns.
    (. "$slot/env"; "$_wine_slots_arm64_root/scripts/arm64-run" /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1 || true)
    slots_stop_display "$slot"
  done
  rm -rf "$VIDADAZUROVA_SLOTS"
  unset VIDADAZUROVA_SLOTS
}

# Makes the template prefix unless it is there (one clone makes it while others wait) and
# sets _wine_slots_arm64_template to it. Needs only the root: the test command makes it
# while the ARM64 DLL builds.
wine_slots_arm64_template() {
  local base version
  base=$(slots_work_base)
  mkdir -p "$base"
  # The root's Wine, as its dpkg knows it: a root made anew with another Wine gets a new
  # template.
  version=$(awk '/^Package: libwine$/ {p = 1} p && /^Version:/ {print $2; exit}' "$VIDADAZUROVA_ARM64_ROOT/var/lib/dpkg/status")
  _wine_slots_arm64_template="$base/template-arm64-wine-$(echo "${version:-unknown}-$(stat -c %Y "$VIDADAZUROVA_ARM64_ROOT/usr/lib/wine/wine64")" | tr -c 'A-Za-z0-9.\n-' _)"
  slots_make_template "$_wine_slots_arm64_template" "$base/template-arm64.lock" _wine_slots_arm64_boot
}

wine_slots_arm64_start() {  # [count]
  local count=${1:-$(slots_default_count)} base template keeper i failed=0
  base=$(slots_work_base)
  wine_slots_arm64_template || return 1
  template=$_wine_slots_arm64_template
  VIDADAZUROVA_SLOTS=$(slots_folder "$base" arm64 wine_slots_arm64_stop)
  export VIDADAZUROVA_SLOTS
  keeper=""
  [ -f "$_wine_slots_arm64_root/build-arm64/bin/desktop_keeper.exe" ] && keeper="$_wine_slots_arm64_root/build-arm64/bin/desktop_keeper.exe"
  [ -n "$keeper" ] || echo "desktop_keeper.exe is not built yet: the slots' displays are not checked" >&2
  for i in $(seq 0 $((count - 1))); do
    _wine_slots_arm64_start_one "$VIDADAZUROVA_SLOTS/$i" "$template" "$keeper"
  done
  for i in $(seq 0 $((count - 1))); do
    slots_wait_keeper "$VIDADAZUROVA_SLOTS/$i" 600 || failed=1
  done
  echo "$count" >"$VIDADAZUROVA_SLOTS/count"
  slots_write_resource_file "$VIDADAZUROVA_SLOTS/all.json" 0 $((count - 1))
  . "$VIDADAZUROVA_SLOTS/0/env"
  return $failed
}

# Shared by scripts/wine-slots.sh and scripts/wine-slots-arm64.sh (sourced): where the
# suites' Wine prefixes live, how a slot's prefix is copied from the template, its own
# X display, and the CTest resource file that hands the slots out.
#
# A slot is one prefix with its own wineserver, its own Xvfb display and a desktop
# keeper. CTest runs as many entries at a time as there are slots and gives each running
# entry a slot of its own (every entry asks for one "prefixes" resource), so entries that
# run together never share a registry, a desktop or a keyboard state; entries that follow
# each other in one slot see its registry as they always saw the one prefix.

_slots_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Memory, where the machine has room: a prefix writes about a gigabyte as it is made, and
# the tests' scratch folders live in it. Otherwise the checkout's disk.
slots_work_base() {
  local need_kb=$((6 * 1024 * 1024)) avail
  avail=$(df -Pk /dev/shm 2>/dev/null | awk 'NR==2 {print $4}')
  if [ -n "${VIDADAZUROVA_WINE_WORK:-}" ]; then
    echo "$VIDADAZUROVA_WINE_WORK"
  elif [ -n "$avail" ] && [ "$avail" -ge "$need_kb" ] && [ -w /dev/shm ]; then
    echo "/dev/shm/vidadazurova-$(id -u)"
  else
    echo "$_slots_root/build/wine-work"
  fi
}

# The slots of this checkout, apart from those of any other clone on the machine.
slots_checkout_tag() { printf '%s' "$_slots_root" | cksum | awk '{print $1}'; }

# How many entries run at a time: one per core, at least two, at most 16 (beyond that the
# wineservers and displays cost more than the entries gain).
slots_default_count() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  [ "$n" -lt 2 ] && n=2
  [ "$n" -gt 16 ] && n=16
  echo "$n"
}

# Copies a prefix: the program images (nearly all of its size) are hard links to the
# template's, which Wine only ever reads; every other file (the registry, the .ini files,
# the users' folders) is a copy of its own, as Wine rewrites some of them in place.
slots_copy_prefix() {  # template, destination
  local src=$1 dst
  dst=$(realpath -m "$2")
  rm -rf "$dst"
  mkdir -p "$(dirname "$dst")"
  cp -al "$src" "$dst"
  (cd "$src" && find . -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' -o -iname '*.sys' \
      -o -iname '*.ocx' -o -iname '*.cpl' -o -iname '*.acm' -o -iname '*.ax' -o -iname '*.tlb' -o -iname '*.ttf' \
      -o -iname '*.fon' -o -iname '*.nls' -o -iname '*.ds' -o -iname '*.mui' \) -print0 |
    xargs -0 -r cp -p --remove-destination --parents -t "$dst" --)
}

# Makes a template prefix unless it is there (one clone makes it while others wait for it):
# runs the boot command with WINEPREFIX and DISPLAY set to a scratch prefix and a display
# of its own, and renames the prefix into place once wineboot has made it. The boot
# command must return only when the prefix's server has ended, so that the registry is on
# disk before the prefix is copied.
slots_make_template() {  # template dir, lock file, boot command...
  local template=$1 lock=$2
  shift 2
  (
    flock 9
    [ -f "$template/system.reg" ] && exit 0
    partial="$template.partial.$$" display_dir="$template.display.$$"
    rm -rf "$partial" "$display_dir"
    mkdir -p "$partial" "$display_dir"
    slots_start_display "$display_dir" || exit 1
    WINEPREFIX="$partial" DISPLAY=$(slots_display_of "$display_dir") "$@" </dev/null >/dev/null 2>&1 || true
    slots_stop_display "$display_dir"
    rm -rf "$display_dir"
    [ -f "$partial/system.reg" ] || { echo "wineboot made no prefix in $partial" >&2; rm -rf "$partial"; exit 1; }
    mv "$partial" "$template"
  ) 9>"$lock"
}

# Starts an Xvfb of the slot's own and writes its display number and pid into the slot.
slots_start_display() {  # slot dir
  local slot=$1 i
  rm -f "$slot/display" "$slot/display.pid"
  (setsid sh -c 'echo $$ >"$1"; exec Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24' sh "$slot/display.pid" \
    </dev/null >"$slot/display" 2>/dev/null &)
  for i in $(seq 600); do [ -s "$slot/display" ] && break; sleep 0.1; done
  [ -s "$slot/display" ] || { echo "slot $slot: Xvfb gave no display within 60 s" >&2; return 1; }
}

slots_display_of() { echo ":$(head -n1 "$1/display")"; }

slots_stop_display() {  # slot dir
  local pid
  pid=$(cat "$1/display.pid" 2>/dev/null || true)
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -f "$1/display.pid"
}

# The CTest resource file of slots first..last.
slots_write_resource_file() {  # file, first, last
  local file=$1 first=$2 last=$3 i sep=""
  {
    printf '{"version": {"major": 1, "minor": 0}, "local": [{"prefixes": ['
    for i in $(seq "$first" "$last"); do
      printf '%s{"id": "%s", "slots": 1}' "$sep" "$i"
      sep=", "
    done
    printf ']}]}\n'
  } >"$file"
}

# Runs a build folder's suite JOBS entries at a time, each in a slot of RESOURCE-FILE.
slots_ctest() {  # build dir, jobs, resource file, ctest args...
  local dir=$1 jobs=$2 file=$3
  shift 3
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --resource-spec-file "$file" "$@")
}

# A slot's prefix (a copy of the template) and display, and its env file, which
# scripts/slot-env.sh reads for every entry that runs in the slot.
slots_prepare() {  # slot dir, template
  local slot=$1
  mkdir -p "$slot"
  slots_copy_prefix "$2" "$slot/prefix"
  slots_start_display "$slot" || return 1
  printf 'export WINEPREFIX=%q DISPLAY=%q\n' "$slot/prefix" "$(slots_display_of "$slot")" >"$slot/env"
}

# The slots folder of this checkout for one Wine (x86 or arm64), emptied: slots left by an
# earlier run that did not end its own are stopped first by the given stop function.
slots_folder() {  # base, wine, stop function
  local folder="$1/slots-$2-$(slots_checkout_tag)"
  if [ -d "$folder" ]; then
    VIDADAZUROVA_SLOTS=$folder "$3" >&2
  fi
  mkdir -p "$folder"
  echo "$folder"
}

# Waits for the keeper of a slot to say that the display works; says why not otherwise.
slots_wait_keeper() {  # slot dir, seconds
  local slot=$1 limit=$2 i
  for i in $(seq $((limit * 2))); do
    [ -f "$slot/keeper.ready" ] && return 0
    if [ -f "$slot/keeper.exit" ]; then break; fi
    sleep 0.5
  done
  echo "slot $slot: the display is not usable:" >&2
  cat "$slot/keeper.log" >&2 2>/dev/null || true
  return 1
}

# Source this file (bash) to get the project's private arm64 Wine environment, in which
# the ARM64 suite runs under user-mode emulation:
#   . scripts/wine-env-arm64.sh [prefix-dir]
# The arm64 root (scripts/setup-arm64.sh) has Debian's arm64 Wine. Every program runs in
# a proot of its own (scripts/arm64-run), but all of them talk to one wineserver, which
# runs here in a session proot that stays for the whole suite together with the services
# Wine starts with the prefix (services.exe, the desktop). A proot returns only when
# every process it started has ended, so a program whose proot started the wineserver or
# those services would not return while they run: they belong to this session. Each
# program then starts in a few seconds instead of the 10 to 30 of a prefix started anew.
_wine_env_arm64_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$_wine_env_arm64_root/scripts/arm64-paths.sh"
export WINEPREFIX=$(realpath -m "${1:-$_wine_env_arm64_root/build-arm64/wineprefix}")
export WINEDEBUG=-all
# No Gecko/Mono prompts; and a crashing test ends at once instead of waiting in winedbg.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# The tests choose languages through LC_MESSAGES (user) and LC_CTYPE (system) themselves.
unset LC_ALL LANG LANGUAGE LC_MESSAGES LC_CTYPE

. "$_wine_env_arm64_root/scripts/display-env.sh"

mkdir -p "$(dirname "$WINEPREFIX")"
_wine_env_arm64_ready="$WINEPREFIX.session-ready"
rm -f "$_wine_env_arm64_ready"
# The session: the wineserver, then wineboot (which makes the prefix the first time, in
# about 90 s, and starts its services), then the desktop process, which the first window
# of any program would otherwise start in that program's proot (rundll32 makes a window);
# then it waits for the server to end.
mkdir -p "$WINEPREFIX"
# Once a build has made it, the desktop keeper (tests/support/DesktopKeeper.cpp) starts the
# desktop, checks the display and holds the desktop for the whole session.
_wine_env_arm64_keeper=""
[ -f "$_wine_env_arm64_root/build-arm64/bin/desktop_keeper.exe" ] &&
  _wine_env_arm64_keeper="$_wine_env_arm64_root/build-arm64/bin/desktop_keeper.exe"
(setsid "$_wine_env_arm64_root/scripts/arm64-run" sh -c '
    /usr/lib/wine/wineserver -f -p &
    server=$!
    sleep 1
    /usr/lib/wine/wine64 wineboot
    if [ -n "$2" ]; then
      /usr/lib/wine/wine64 "$2" "$3" &
    else
      /usr/lib/wine/wine64 rundll32.exe user32.dll,GetDesktopWindow
      : > "$1"
    fi
    wait $server' sh "$_wine_env_arm64_ready" "$_wine_env_arm64_keeper" \
    "Z:$(echo "$_wine_env_arm64_ready" | tr / '\\')" </dev/null >/dev/null 2>&1 &)
for _i in $(seq 600); do [ -f "$_wine_env_arm64_ready" ] && break; sleep 0.5; done
if [ ! -f "$_wine_env_arm64_ready" ]; then
  echo "the arm64 Wine session did not start within 300 s" >&2
fi

wine_env_arm64_stop() {
  "$_wine_env_arm64_root/scripts/arm64-run" /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -f "$_wine_env_arm64_ready"
  [ -n "${VIDADAZUROVA_DISPLAY_PID:-}" ] && kill "$VIDADAZUROVA_DISPLAY_PID" 2>/dev/null || true
  unset VIDADAZUROVA_DISPLAY_PID
}

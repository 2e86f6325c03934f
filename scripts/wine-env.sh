# Source this file (bash) to get the project's private Wine environment:
#   . scripts/wine-env.sh [prefix-dir]
# It creates the prefix when missing, starts a persistent wineserver with its stdio
# detached (otherwise Wine's service processes hold on to the caller's pipes and ctest
# never sees a test end) and an Xvfb display for the tests that show real windows.
_wine_env_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=$(realpath -m "${1:-${WINEPREFIX:-$_wine_env_root/build/wineprefix}}")
# A 64-bit prefix runs both builds: the 64-bit programs natively and the 32-bit ones
# under WOW64, with the registry views and folders that 64-bit Windows gives them.
export WINEARCH=win64
export WINEDEBUG=-all
# No Gecko/Mono prompts; and a crashing test ends at once instead of waiting in winedbg.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# The tests choose languages through LC_MESSAGES (user) and LC_CTYPE (system) themselves.
unset LC_ALL LANG LANGUAGE LC_MESSAGES LC_CTYPE

# The display comes first: the desktop process that wineboot starts keeps the display
# it was started with, and without one no process of the prefix can show a window.
. "$_wine_env_root/scripts/display-env.sh"

mkdir -p "$(dirname "$WINEPREFIX")"
# A 32-bit prefix of an earlier build cannot run the 64-bit suite: it is made anew.
if grep -qx '#arch=win32' "$WINEPREFIX/system.reg" 2>/dev/null; then
  WINEARCH=win32 wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
fi
(setsid wineserver -p </dev/null >/dev/null 2>&1 &)
sleep 0.2
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w 2>/dev/null || true
  (setsid wineserver -p </dev/null >/dev/null 2>&1 &)
  sleep 0.2
fi
wine wineboot </dev/null >/dev/null 2>&1
# Holds the prefix's desktop between programs and checks the display (see
# tests/support/DesktopKeeper.cpp), once a build has made the keeper.
for _wine_env_keeper in "$_wine_env_root/build64/bin/desktop_keeper.exe" "$_wine_env_root/build/bin/desktop_keeper.exe"; do
  [ -f "$_wine_env_keeper" ] || continue
  if ! pgrep -f "desktop_keeper.exe Z:.*$(basename "$WINEPREFIX").keeper" >/dev/null 2>&1; then
    rm -f "$WINEPREFIX.keeper"
    (setsid wine "$_wine_env_keeper" "Z:$(echo "$WINEPREFIX.keeper" | tr / '\\')" </dev/null >/dev/null 2>&1 &)
    for _i in $(seq 600); do [ -f "$WINEPREFIX.keeper" ] && break; sleep 0.1; done
    [ -f "$WINEPREFIX.keeper" ] || echo "the display of $WINEPREFIX is not usable: windows will fail" >&2
  fi
  break
done

wine_env_stop() {
  wineserver -k 2>/dev/null || true
  [ -n "${VIDADAZUROVA_DISPLAY_PID:-}" ] && kill "$VIDADAZUROVA_DISPLAY_PID" 2>/dev/null || true
  unset VIDADAZUROVA_DISPLAY_PID
}

# Sourced by the Wine environments: starts the project's own Xvfb display unless one of
# ours is running, and exports DISPLAY and VIDADAZUROVA_DISPLAY_PID.
if [ -z "${VIDADAZUROVA_DISPLAY_PID:-}" ] || ! kill -0 "$VIDADAZUROVA_DISPLAY_PID" 2>/dev/null; then
  _display_env_fd=$(mktemp)
  _display_env_pid=$(mktemp)
  # Our own Xvfb's id, not the newest one on the machine: other prefixes run their own.
  (setsid sh -c 'echo $$ >"$1"; exec Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24' sh "$_display_env_pid" \
    </dev/null >"$_display_env_fd" 2>/dev/null &)
  for _i in $(seq 50); do [ -s "$_display_env_fd" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$_display_env_fd")"
  export VIDADAZUROVA_DISPLAY_PID=$(cat "$_display_env_pid")
  rm -f "$_display_env_fd" "$_display_env_pid"
fi

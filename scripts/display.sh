# Sourced by the scripts that need a display: starts Xvfb on a free display
# number when none is set, and stops it when the script exits.
start_display_if_needed() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return
  fi
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    yb_xvfb_pid=$!
    export DISPLAY=":$n"
    trap 'kill "$yb_xvfb_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 50); do
      xdpyinfo >/dev/null 2>&1 && return
      sleep 0.1
    done
  done
  echo "display.sh: could not start Xvfb" >&2
  return 1
}

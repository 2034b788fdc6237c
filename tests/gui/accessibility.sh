#!/usr/bin/env bash
# The window as a screen reader meets it: through the desktop's accessibility
# bus (AT-SPI), on a virtual display with a session bus of its own, against
# the simulated cable and device.
#   tests/gui/accessibility.sh KOLVA_PROG KOLVA_SIM
# Needs Xvfb, dbus-run-session, at-spi2-core and python3-pyatspi.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${KOLVA_A11Y_SESSION:-}" ]; then
  # A display of our own: Xvfb picks a free number itself and says which,
  # so tests running side by side never race for one.
  work=$(mktemp -d)
  Xvfb -displayfd 1 -screen 0 800x600x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.err" &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
  while [ ! -s "$work/display" ] && kill -0 "$xvfb" 2>/dev/null; do sleep 0.05; done
  [ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.err")" >&2; exit 1; }
  display=":$(head -n 1 "$work/display")"
  # The number is told as the server starts; the window is started once the
  # display takes a client (a window that cannot connect ends at once).
  for _ in $(seq 600); do
    DISPLAY="$display" xdotool getdisplaygeometry >/dev/null 2>&1 && break
    kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb ended: $(cat "$work/xvfb.err")" >&2; exit 1; }
    sleep 0.1
  done
  status=0
  DISPLAY="$display" KOLVA_A11Y_SESSION=1 \
    dbus-run-session -- bash "$0" "$@" || status=$?
  exit "$status"
fi

# The accessibility bus; its registry daemon is started by the bus on first
# use and detaches, so it is stopped by the PID the bus knows it by.
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
stop_bus() {
  local address pid
  address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ') || true
  if [ -n "$address" ]; then
    pid=$(dbus-send --bus="$address" --print-reply=literal --dest=org.freedesktop.DBus \
      /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
      string:org.a11y.atspi.Registry 2>/dev/null | awk '{print $2}') || true
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  fi
  kill "$launcher" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
}
trap stop_bus EXIT

# Debian's own Python, which has the accessibility bindings.
/usr/bin/python3 "$here/accessibility_walk.py" "$@"

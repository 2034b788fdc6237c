#!/usr/bin/env bash
# Installs what the tool needs, builds it, and runs its window against the
# simulated cable and device, in the working directory demo-run/. Without a
# display it shows the same cable and device through the command line instead.
#   DEMO_SECONDS=N  closes the tool after N seconds (for smoke runs)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

echo "== building the tool and the simulator into build/ =="
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target kolva-prog kolva-cli kolva-sim

headless=false
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=true; fi

# The simulator prints the path of its port (a pseudo-terminal) as its first line.
# Its device runs firmware 1.3; a firmware image carries no version, so after
# an upload it reports 1.4, the version of kolva20_v1.4.upd which the demo
# flashes, and the demo shows the device going from 1.3 to 1.4.
sim_out=$(mktemp)
build/sim/kolva-sim --paced --param 1=2 --param 2=1 --param 5=96 --version-after-upload 1.4 >"$sim_out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; rm -f "$sim_out"' EXIT
port=""
for _ in $(seq 100); do
  port=$(head -n 1 "$sim_out")
  [ -n "$port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "The simulator did not start." >&2
  exit 1
fi
echo "Simulated cable and device on $port"

# The tool's working directory: its settings file names the simulator's port,
# and our sample firmware packages lie beside it.
mkdir -p demo-run
printf '[KVAT]\r\nPort=%s\r\n' "$port" >demo-run/KVAT.ini
shopt -s nullglob
samples=(assets/samples/*.upd)
[ ${#samples[@]} -gt 0 ] && cp "${samples[@]}" demo-run/

cd demo-run
if $headless; then
  echo "No display here, so the window cannot open: the same simulated cable and device,"
  echo "through the command line, which drives them with the window's own code."
  echo "== kolva-cli info =="
  ../build/cli/kolva-cli info
  if compgen -G './*.upd' >/dev/null; then
    echo "== kolva-cli packages =="
    ../build/cli/kolva-cli packages
    if [ -f kolva20_v1.4.upd ]; then
      echo "== kolva-cli flash kolva20_v1.4.upd --yes (at the real line rate: about 8 s) =="
      ../build/cli/kolva-cli flash kolva20_v1.4.upd --yes
    fi
  fi
  echo
  echo "To see the window, run the demo in a graphical session, or on a virtual display:"
  echo "  xvfb-run -a bash scripts/demo.sh"
  exit 0
fi

echo "== running kolva-prog in demo-run/ =="
echo "(The simulated device reports firmware 1.4 after any upload: choose 1.4 to see it go from 1.3 to 1.4.)"
if [ -n "${DEMO_SECONDS:-}" ]; then
  status=0
  timeout "$DEMO_SECONDS" ../build/gui/kolva-prog || status=$?
  # 124: closed by the timeout, as asked.
  [ "$status" -eq 124 ] || [ "$status" -eq 0 ] || exit "$status"
else
  ../build/gui/kolva-prog
fi

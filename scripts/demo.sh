#!/usr/bin/env bash
# Installs what the tool needs, builds it, and runs its window against the
# simulated cable and device, in the working directory demo-run/.
#   DEMO_SECONDS=N  closes the tool after N seconds (for smoke runs)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

echo "== building the tool and the simulator into build/ =="
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target kolva-prog kolva-sim

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here: the tool is a desktop window and needs a graphical session." >&2
  echo "Run the demo on a virtual display instead:  xvfb-run -a bash scripts/demo.sh" >&2
  exit 1
fi

# The simulator prints the path of its port (a pseudo-terminal) as its first line.
sim_out=$(mktemp)
build/sim/kolva-sim --paced --param 1=2 --param 2=1 --param 5=96 >"$sim_out" &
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

echo "== running kolva-prog in demo-run/ =="
cd demo-run
if [ -n "${DEMO_SECONDS:-}" ]; then
  status=0
  timeout "$DEMO_SECONDS" ../build/gui/kolva-prog || status=$?
  # 124: closed by the timeout, as asked.
  [ "$status" -eq 124 ] || [ "$status" -eq 0 ] || exit "$status"
else
  ../build/gui/kolva-prog
fi

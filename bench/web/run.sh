#!/usr/bin/env bash
# The page's benchmark (bench/web/bench.mjs): builds the site when missing.
#   bench/web/run.sh [NATIVE_BUILD_DIR]   (default build, for the simulator)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native=$(cd "${1:-$root/build}" && pwd)
[ -f "$root/dist/web/index.html" ] || bash "$root/scripts/build-web.sh"
(cd "$root/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
node "$root/bench/web/bench.mjs" "$root/dist/web" "$native/sim/kolva-sim"

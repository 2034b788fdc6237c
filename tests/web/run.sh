#!/usr/bin/env bash
# The page's tests: the serial adapter against a stand-in port and the tests'
# bridge against pseudo-terminals (Node's test runner), then the page in
# headless Chromium against the simulator.
#   tests/web/run.sh [SITE_DIR] [NATIVE_BUILD_DIR]   (default dist/web, build)
# Screenshots go to NATIVE_BUILD_DIR/artifacts/web/. The last line is
# "web: N passed, M failed".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
site=$(cd "${1:-$root/dist/web}" && pwd)
native=$(cd "${2:-$root/build}" && pwd)
sim="$native/sim/kolva-sim"
for f in "$site/index.html" "$sim"; do [ -e "$f" ] || { echo "missing $f: build it first" >&2; exit 1; }; done

# The pinned test libraries, exactly as the lockfile has them.
(cd "$here" && npm ci --no-audit --no-fund --loglevel=error)

adapter_log=$(mktemp)
trap 'rm -f "$adapter_log"' EXIT
adapter_passed=0
if (cd "$here" && node --test serial_channel.test.mjs bridge.test.mjs) >"$adapter_log" 2>&1; then
  adapter_passed=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$adapter_log")
else
  cat "$adapter_log"
  echo "web: the serial adapter's tests failed"
  exit 1
fi
echo "serial adapter and bridge: $adapter_passed passed, 0 failed"

cd "$here"
status=0
node run.mjs "$site" "$sim" "$native/artifacts/web" | tee "$adapter_log" || status=$?
passed=$(sed -n 's/^page: \([0-9]*\) passed, \([0-9]*\) failed$/\1/p' "$adapter_log")
failed=$(sed -n 's/^page: \([0-9]*\) passed, \([0-9]*\) failed$/\2/p' "$adapter_log")
echo "web: $((adapter_passed + ${passed:-0})) passed, ${failed:-1} failed"
exit "$status"

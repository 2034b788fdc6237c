#!/usr/bin/env bash
# The upload of a 97-block package against the simulator paced at the line
# rate, by kolva-cli natively and by kolva-cli.exe under Wine, each as a
# ratio to the line-time limit of a two-pass upload: 194 frames of 80 byte
# times (77 sent and echoed, 3 of reply) at 19200 baud, 10 bit times a byte,
# 8.083 s. Goal: both at most 1.03.
#   bench/wine_upload.sh [NATIVE_BUILD_DIR] [WINDOWS_BUILD_DIR]   (default build, build-win)
# The ratio is of the upload alone, as the tool times it (--json elapsed_s);
# the rest of each run (the program's and Wine's start, finding and
# identifying the device, reading it back) is shown beside it as start-up.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
native=$(cd "${1:-$root/build}" && pwd)
windows=$(cd "${2:-$root/build-win}" && pwd)

source "$root/tests/wine/wine_env.sh"
wine_private_namespace "$0" "$native" "$windows"

readonly kLimitSeconds=8.083  # 194 * 80 * 10 / 19200
package=kolva20_v1.5.upd
sim="$native/sim/kolva-sim"
wine_workdir
wine_prefix "$work" >/dev/null || exit 1
cp "$root/assets/samples/$package" "$work/"

start_sim() { sim_start "$work" --paced --version-after-upload 1.5 || exit 1; }
stop_sim() { sim_stop; }

# Runs one upload: LABEL, PORT (empty: the simulator's own path), then the
# program. Prints the row.
upload() {
  local label=$1 port=$2 started total_ms json upload_s
  shift 2
  start_sim
  started=$(date +%s%N)
  json=$(cd "$work" && "$@" flash "$package" --yes --json --port "${port:-$pty}" 2>/dev/null)
  total_ms=$((($(date +%s%N) - started) / 1000000))
  stop_sim
  upload_s=$(sed -n 's/.*"elapsed_s": *\([0-9.eE+-]*\).*/\1/p' <<<"$json")
  [ -n "$upload_s" ] || { echo "$label: the upload failed: $json" >&2; exit 1; }
  awk -v l="$label" -v u="$upload_s" -v t="$total_ms" -v lim="$kLimitSeconds" 'BEGIN {
    printf "%-8s %9.3f s %8.3f %11.3f s %7.3f s\n", l, u, u / lim, t / 1000 - u, t / 1000 }'
}

printf '%-8s %11s %8s %13s %9s\n' "" upload ratio start-up total
upload native "" "$native/cli/kolva-cli"
upload wine '\\.\COM7' "$wine" "$windows/cli/kolva-cli.exe"
echo "limit: $kLimitSeconds s (194 x 80 byte times at 19200 baud); goal: ratio <= 1.03"

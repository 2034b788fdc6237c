#!/usr/bin/env bash
# Runs every fuzz target of a KOLVA_FUZZ build for a bounded time each, on a
# copy of its seed corpus, and fails on the first finding. The input that
# failed is kept as <out>/<target>-crash-*; add it to fuzz/corpus/<target>/
# once the fault is fixed.
#   bash fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET] [OUT_DIR]
set -euo pipefail
build=${1:?build dir of a -DKOLVA_FUZZ=ON build}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
out=${3:-$build/fuzz-findings}
mkdir -p "$out"

# Scratch files in memory when the system offers it: the settings file target
# syncs every write.
scratch=$(mktemp -d -p /dev/shm kolva-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT

status=0
for corpus in "$here"/corpus/*/; do
  target=$(basename "$corpus")
  binary="$build/fuzz/${target}_fuzz"
  work="$scratch/corpus-$target"
  mkdir -p "$work"
  echo "== fuzz $target for ${seconds}s =="
  # New inputs go to the scratch copy; the kept corpus only grows by hand.
  if TMPDIR="$scratch" "$binary" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
       -print_final_stats=1 -artifact_prefix="$out/$target-" "$work" "$corpus" \
       >"$out/$target.log" 2>&1; then
    grep -E '^Done [0-9]+ runs' "$out/$target.log" || true
  else
    status=1
    echo "FINDING in $target (log: $out/$target.log):"
    grep -E 'property does not hold|ERROR|SUMMARY|runtime error' "$out/$target.log" | head -5
  fi
done
exit $status

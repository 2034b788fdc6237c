#!/usr/bin/env bash
# The Windows command line (kolva-cli.exe) under Wine against the native
# simulator, whose pseudo-terminal is the Windows port COM7.
#   tests/wine/run.sh [NATIVE_BUILD_DIR] [WINDOWS_BUILD_DIR]   (default build, build-win)
# Needs root: everything runs in a private mount namespace in which the
# machine's own serial ports are replaced by /dev/null, since Wine maps COM1..
# to them by itself; no case may ever reach a real port. Each run has a fresh
# Wine prefix of its own. The last line is "wine: N passed, M failed".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
native=$(cd "${1:-$root/build}" && pwd)
windows=$(cd "${2:-$root/build-win}" && pwd)

source "$here/wine_env.sh"
wine_private_namespace "$0" "$native" "$windows"

sim="$native/sim/kolva-sim"
exe="$windows/cli/kolva-cli.exe"
for f in "$sim" "$exe"; do [ -x "$f" ] || { echo "missing $f: build it first" >&2; exit 1; }; done

wine_locales || exit 1
wine_workdir
wine_prefix "$work" || exit 1

# The simulator with these options, for the case in $case_dir.
start_sim() { sim_start "$case_dir" "$@"; }
stop_sim() { sim_stop; }

passed=0
failed=0
# One case: NAME, simulator options, kolva-cli arguments (words), the exit
# code, and extended regular expressions that the whole of standard output,
# the last line of standard error and the simulator's log (sim_commands) must
# match; the whole standard output is matched as one text. Functions before_NAME and after_NAME, when defined, run around it.
check() {
  local name=$1 sim_args=$2 cli_args=$3 want_code=$4 want_out=$5 want_err=$6 want_log=$7
  case_dir="$work/$name"
  mkdir -p "$case_dir/run"
  cp "$root"/assets/samples/*.upd "$case_dir/run/"
  local problems=()
  # shellcheck disable=SC2086  # option words
  if ! start_sim $sim_args; then
    problems+=("simulator did not start")
  else
    if declare -F "before_$name" >/dev/null; then "before_$name"; fi
    local code=0 started cli
    started=$(date +%s%N)
    # shellcheck disable=SC2086
    (cd "$case_dir/run" && if declare -F "run_$name" >/dev/null; then "run_$name"; else
      timeout 120 "$wine" "$exe" $cli_args; fi) >"$case_dir/out" 2>"$case_dir/err" </dev/null &
    cli=$!
    if declare -F "during_$name" >/dev/null; then "during_$name"; fi
    wait "$cli" || code=$?
    elapsed_ms=$((($(date +%s%N) - started) / 1000000))
    stop_sim
    tr -d '\r' <"$case_dir/out" >"$case_dir/out.txt"
    tr -d '\r' <"$case_dir/err" >"$case_dir/err.txt"
    local last_err log
    last_err=$(tail -n 1 "$case_dir/err.txt")
    log=$(sim_commands "$case_dir")
    [ "$code" = "$want_code" ] || problems+=("exit code $code, not $want_code")
    local out
    out=$(cat "$case_dir/out.txt")
    [[ "$out" =~ $want_out ]] || problems+=("standard output does not match /$want_out/")
    [[ "$last_err" =~ $want_err ]] || problems+=("standard error ends with \"$last_err\", not /$want_err/")
    [[ "$log" =~ $want_log ]] || problems+=("simulator log \"$log\" does not match /$want_log/")
    if declare -F "after_$name" >/dev/null; then
      local more
      more=$("after_$name") || problems+=("$more")
    fi
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    passed=$((passed + 1))
    printf 'PASS %-16s %5d ms  %s\n' "$name" "$elapsed_ms" "$(cat "$case_dir/note" 2>/dev/null)"
  else
    failed=$((failed + 1))
    printf 'FAIL %-16s\n' "$name"
    printf '     %s\n' "${problems[@]}"
    sed 's/^/     out: /' "$case_dir/out.txt" | head -n 20
    sed 's/^/     err: /' "$case_dir/err.txt" | tail -n 5
  fi
}

com7='\\\\\.\\COM7'  # \\.\COM7 as a regular expression
identify=' S R64 R65 R66'
settings=' R1 R2 R3 R4 R5'

source "$here/cases.sh"

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# Checks the Debian package as a user gets it: its file list against the list
# it must hold, its dependencies, and the programs installed from it (unpacked
# into a scratch root with dpkg -x), which answer --version and --help and run
# the demo's session against the installed simulator.
#   bash tests/package/check.sh dist/kolva-prog_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/../.."
deb=${1:?the package to check}
version=$(dpkg-deb -f "$deb" Version)
passed=0
fail() {
  echo "package: $*" >&2
  exit 1
}
pass() { passed=$((passed + 1)); }

# The files the package holds (directories aside).
expected=(
  /usr/bin/kolva-cli
  /usr/bin/kolva-prog
  /usr/bin/kolva-sim
  /usr/lib/udev/rules.d/70-kolva-prog.rules
  /usr/share/applications/kolva-prog.desktop
  /usr/share/bash-completion/completions/kolva-cli
  /usr/share/doc/kolva-prog/changelog.gz
  /usr/share/doc/kolva-prog/copyright
  /usr/share/man/man1/kolva-cli.1.gz
  /usr/share/man/man1/kolva-prog.1.gz
  /usr/share/man/man1/kolva-sim.1.gz
)
for size in 16 22 24 32 36 48 64 72 96 128 192 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/kolva-prog.png")
done
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\.||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
  diff <(echo "$wanted") <(echo "$actual") >&2 || true
  fail "$deb does not hold exactly the expected files (above: < missing, > not expected)."
fi
pass

# Each icon is drawn at the size its folder names.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
for size in 16 22 24 32 36 48 64 72 96 128 192 256; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/kolva-prog.png"
  [[ $(file -b "$icon") == "PNG image data, $size x $size, "* ]] ||
    fail "the ${size}x${size} icon is $(file -b "$icon")."
done
pass

# Dependencies come from dpkg-shlibdeps: the C library and Qt at least.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6widgets6; do
  [[ $depends == *"$library "* || $depends == *"$library," || $depends == *"$library" ]] ||
    fail "Depends lacks $library: $depends"
done
pass

bin="$root/usr/bin"
for program in kolva-cli kolva-prog kolva-sim; do
  out=$("$bin/$program" --version) || fail "$program --version failed."
  [ "$out" = "$program $version" ] || fail "$program --version printed \"$out\", not \"$program $version\"."
done
pass

help=$("$bin/kolva-cli" --help; echo .)
[[ $help == *"Usage: kolva-cli"* && $help == *$'SIGTERM.\n.' ]] ||
  fail "kolva-cli --help is not the usage ending with the exit codes and a line end."
pass

# The demo's session, all from the installed files: the simulated device, and
# the command line against it in a working directory with sample packages.
work="$root/run"
mkdir -p "$work"
export XDG_STATE_HOME="$root/state"
cp assets/samples/*.upd "$work/"
coproc SIM { exec "$bin/kolva-sim" --param 1=2 --param 2=1 --param 5=96 \
  --version-after-upload 1.5 --until-stdin-closes; }
read -r port <&"${SIM[0]}" || fail "the installed kolva-sim did not print its port."
printf '[KVAT]\r\nPort=%s\r\n' "$port" >"$work/KVAT.ini"
session() {
  local expect=$1
  shift
  local out
  out=$(cd "$work" && "$bin/kolva-cli" "$@" 2>&1) || fail "kolva-cli $* failed: $out"
  [[ $out == *"$expect"* ]] || fail "kolva-cli $* did not print \"$expect\": $out"
  pass
}
session "firmware     1.3" info
session "brake        soft" set brake=soft timing=22
session "kolva20_v1.5.upd" packages
session "firmware     1.5" flash kolva20_v1.5.upd --yes
sim_pid=$SIM_PID
eval "exec ${SIM[1]}>&-"
wait "$sim_pid" || fail "the installed kolva-sim did not end cleanly."

echo "package: $passed passed, 0 failed"

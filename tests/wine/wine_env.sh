# A private Wine prefix, in a mount namespace where the machine's serial
# ports are hidden, whose COM7 is a link that the caller points at the
# simulator's pseudo-terminal. Sourced by tests/wine/run.sh and
# bench/wine_upload.sh.
#   wine_private_namespace SCRIPT ARGS...
#                     runs SCRIPT again in a mount namespace of its own (root
#                     only) and there hides the machine's serial ports
#   wine_prefix DIR   makes DIR/prefix; sets $wine, $WINEPREFIX and $wine_cable;
#                     COM8 is a second port, the link $wine_cable2 (/dev/null
#                     until a case points it at a second simulator)
#   wine_stop         ends that prefix's Wine server
#   wine_workdir      makes the run's directory $work, removed with everything
#                     in it (and the simulator and the program $app_pid
#                     stopped, the Wine server ended) when the script exits
#   sim_start DIR OPTIONS...
#                     starts the simulator $sim with OPTIONS, its log in
#                     DIR/sim.log, and points COM7 at its port ($pty, $sim_pid)
#   sim_stop          stops it
#   sim_commands DIR  its log, one word a frame, each after a space:
#                     " S R64 W2=1 F:ack F:reject"
#   wine_locales      makes sure the system has the locales that give Wine
#                     the ANSI code pages 1251 (ru_RU.UTF-8) and 1252
#                     (en_US.UTF-8); generates them when missing (root)
#   code_page LOCALE  the ANSI code page a Windows program gets under LOCALE
#                     (GetACP(), from a one-line program built here)

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEDEBUG=-all
# No .NET or HTML engine: their installers would ask on a display, and nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

# First boot takes about a minute here; bounded so that a stuck boot fails.
readonly kWineBootSeconds=300
readonly kWineServerLingerSeconds=30

wine_private_namespace() {
  if [ "${KOLVA_WINE_PRIVATE:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "$1 needs root (a private mount namespace)." >&2; exit 1; }
    KOLVA_WINE_PRIVATE=1 exec unshare -m --propagation private bash "$@"
  fi
  # Wine maps COM1.. to these by itself; here they become /dev/null.
  local tty
  shopt -s nullglob
  for tty in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
    mount --bind /dev/null "$tty"
    [ "$(stat -L -c %t:%T "$tty")" = 1:3 ] || { echo "could not hide $tty" >&2; exit 1; }
  done
  shopt -u nullglob
}

wine_prefix() {
  [ -x "$wine" ] || { echo "Wine is missing (Debian: wine64)" >&2; return 1; }
  export WINEPREFIX="$1/prefix"
  mkdir -p "$WINEPREFIX"
  # The port COM7 as Windows programs see it: listed by the system (so
  # `kolva-cli ports` and the cable search find it) and opened through this
  # link, which each run points at a fresh pseudo-terminal.
  wine_cable="$1/cable"
  ln -sfn /dev/null "$wine_cable"
  wine_cable2="$1/cable2"
  ln -sfn /dev/null "$wine_cable2"
  echo "Booting a fresh Wine prefix in $WINEPREFIX ..."
  local boot_status=0
  timeout "$kWineBootSeconds" "$wine" wineboot -i >"$1/wineboot.log" 2>&1 || boot_status=$?
  if [ "$boot_status" -eq 124 ]; then
    echo "wineboot did not finish within $kWineBootSeconds s" >&2
    return 1
  elif [ "$boot_status" -ne 0 ]; then
    echo "wineboot failed (exit $boot_status): $(tail -n 3 "$1/wineboot.log" | tr '\n' ' ')" >&2
    return 1
  fi
  "$wine" reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$wine_cable" /f >/dev/null 2>&1
  "$wine" reg add 'HKLM\Software\Wine\Ports' /v COM8 /d "$wine_cable2" /f >/dev/null 2>&1
  # The port table is read when the Wine server starts: start it again, and
  # keep it between programs so that each starts quickly (it ends on its own
  # a while after the last one, should this script be cut short).
  "$wineserver" -k || true
  "$wineserver" -w || true
  "$wineserver" -p"$kWineServerLingerSeconds" 2>/dev/null
}

wine_stop() {
  [ -n "${WINEPREFIX:-}" ] && "$wineserver" -k 2>/dev/null || true
}

wine_workdir() {
  work=$(mktemp -d)
  sim_pid=""
  app_pid=""
  trap wine_cleanup EXIT
  trap "exit 143" TERM INT  # the clean-up runs on the way out
}

wine_cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  wine_stop
  rm -rf "$work"
}

sim_start() {
  local dir=$1
  shift
  : >"$dir/sim.log"
  "$sim" --log "$dir/sim.log" "$@" >"$dir/sim.out" 2>"$dir/sim.err" &
  sim_pid=$!
  pty=""
  # Its first line is the port; waited for as long as the simulator lives.
  while [ -z "$pty" ] && kill -0 "$sim_pid" 2>/dev/null; do
    pty=$(head -n 1 "$dir/sim.out" 2>/dev/null)
    [ -n "$pty" ] || sleep 0.05
  done
  [ -n "$pty" ] || pty=$(head -n 1 "$dir/sim.out" 2>/dev/null)
  [ -n "$pty" ] || { echo "the simulator did not start: $(cat "$dir/sim.err")" >&2; return 1; }
  ln -sfn "$pty" "$wine_cable"
}

sim_stop() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true  # also when a case killed it
  sim_pid=""
}

sim_commands() {
  sed -E -e 's/.*"cmd":"([RW])".*"id":([0-9]+),"value":([0-9]+).*/\1\2=\3/' \
    -e 's/^R([0-9]+)=[0-9]+$/R\1/' \
    -e 's/.*"cmd":"S".*/S/' \
    -e 's/.*"cmd":"F".*"outcome":"([a-z]+)".*/F:\1/' -e 's/^/ /' "$1/sim.log" | tr -d '\n'
}

# The locales Wine derives its ANSI code page from.
readonly kCodePageLocales="ru_RU.UTF-8 en_US.UTF-8"

wine_locales() {
  local locale have
  have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
  for locale in $kCodePageLocales; do
    local key
    key=$(echo "$locale" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
    grep -qx "$key" <<<"$have" && continue
    command -v localedef >/dev/null || { echo "localedef is missing (Debian: locales)" >&2; return 1; }
    echo "Generating the locale $locale ..."
    # Other runs may generate at the same time; the archive takes one writer.
    flock /tmp/kolva-locale-gen.lock \
      localedef -i "${locale%%.*}" -f UTF-8 "$locale" >/dev/null 2>&1 || {
      echo "could not generate the locale $locale" >&2
      return 1
    }
  done
}

code_page() {
  local exe="$work/code-page.exe"
  if [ ! -x "$exe" ]; then
    printf '#include <windows.h>\n#include <stdio.h>\nint main(void) { printf("%%u\\n", GetACP()); return 0; }\n' \
      >"$work/code-page.c"
    x86_64-w64-mingw32-gcc -o "$exe" "$work/code-page.c" || return 1
  fi
  LC_ALL=$1 "$wine" "$exe" 2>/dev/null | tr -d '\r'
}

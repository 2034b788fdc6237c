#!/usr/bin/env bash
# The Windows window (kolva-prog.exe) under Wine on a virtual display, against
# the native simulator whose pseudo-terminal is the Windows port COM7.
#   tests/wine/window.sh [NATIVE_BUILD_DIR] [WINDOWS_BUILD_DIR]   (default build, build-win)
# Needs root (see wine_env.sh), Xvfb, xdotool and ImageMagick's import.
# Screenshots go to WINDOWS_BUILD_DIR/artifacts/. The last line is
# "wine window: N passed, M failed".
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
native=$(cd "${1:-$root/build}" && pwd)
windows=$(cd "${2:-$root/build-win}" && pwd)

# A display of our own, then the private namespace (which re-runs this script).
if [ -z "${KOLVA_WINE_DISPLAY:-}" ]; then
  KOLVA_WINE_DISPLAY=1 exec xvfb-run -a -s '-screen 0 800x600x24' bash "$0" "$native" "$windows"
fi
source "$here/wine_env.sh"
wine_private_namespace "$0" "$native" "$windows"

sim="$native/sim/kolva-sim"
exe="$windows/winui/kolva-prog.exe"
for f in "$sim" "$exe"; do [ -x "$f" ] || { echo "missing $f: build it first" >&2; exit 1; }; done
artifacts="$windows/artifacts"
mkdir -p "$artifacts"

readonly kTitle="Zetlin Kolva Prog Tool"
readonly kWaitSeconds=${KOLVA_WAIT_SECONDS:-120}

wine_locales || exit 1
wine_workdir
wine_prefix "$work" || exit 1

# The window runs under the Cyrillic code page 1251 with its packages and its
# trace file named in Cyrillic: listed, read and written under their names.
readonly kLocale=ru_RU.UTF-8
readonly kTraceFile="трасса.log"
case_dir="$work/window"
mkdir -p "$case_dir/run"
for f in "$root"/assets/samples/*.upd; do cp "$f" "$case_dir/run/прошивка_$(basename "$f")"; done
# A settings file of another device (code 73), for "Файл -> Загрузить".
printf '{"device_code": 73, "firmware": "1.3", "settings": {"brake": "off"}}\n' >"$case_dir/run/other.json"
# One of this device, whose brake differs from the one picked below.
printf '{"device_code": 72, "firmware": "1.3", "settings": {"brake": "hard"}}\n' >"$case_dir/run/hard.json"
# The port recorded, as a first run's cable search would have saved it.
printf '[KVAT]\r\nPort=\\\\.\\COM7\r\n' >"$case_dir/run/KVAT.ini"

# Paced at the line rate, so that the upload lasts long enough to be seen.
sim_start "$case_dir" --paced --version-after-upload 1.5 || exit 1


# Waits until the simulator's log matches the extended regular expression $1,
# reading it again whenever it may have grown.
wait_for_log() {
  local want=$1
  timeout "$kWaitSeconds" bash -c '
    while :; do
      [[ "$(sim_commands "$case_dir")" =~ $0 ]] && exit 0
      sleep 0.1
    done' "$want"
}
export -f sim_commands
export case_dir

passed=0
failed=0
result() {
  if [ "$1" = ok ]; then
    passed=$((passed + 1))
    printf 'PASS %s\n' "$2"
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n     simulator log, its end: %s\n' "$2" "$(sim_commands "$case_dir" | tail -c 300)"
  fi
}
shot() { import -window root "$artifacts/$1.png"; }
# The first visible window titled $1, once one shows. No pipe into `head`:
# under pipefail it fails whenever xdotool is still writing a second match.
first_window() {
  local ids
  ids=$(timeout "$kWaitSeconds" xdotool search --sync --onlyvisible --name "$1") || return 1
  printf '%s\n' "${ids%%$'\n'*}"
}

code_page=$(code_page "$kLocale")
if [ "$code_page" = 1251 ]; then result ok "code page 1251"; else result fail "code page 1251 (got $code_page)"; fi

(cd "$case_dir/run" && LC_ALL=$kLocale KOLVA_TRACE=$kTraceFile exec "$wine" "$exe") \
  >"$case_dir/out" 2>"$case_dir/err" </dev/null &
app_pid=$!

window=$(first_window "$kTitle") || true
if [ -n "$window" ]; then result ok "window shown"; else result fail "window shown"; fi

identified=' S R64 R65 R66 R65 R66 R69 R70 R71 R1 R2 R3 R4 R5'
if wait_for_log "^$identified"; then result ok "device identified"; else result fail "device identified"; fi
shot window-identified

# Points of the window by the model's coordinates: the stacked panels lie at
# (-1, -1) of the client area, which Wine's window has below the menu bar.
eval "$(xdotool getwindowgeometry --shell "$window")"
menu_height=$((HEIGHT - 210))
at_panel() { echo $(($1 - 1)) $(($2 - 1 + menu_height)); }
click_panel() { xdotool mousemove --window "$window" $(at_panel "$1" "$2") click 1; }
click_menu_bar() { xdotool mousemove --window "$window" "$1" $((menu_height / 2)) click 1; }
# Waits until the screen shows the colour $3 (#RRGGBB) at the panel's point
# ($1, $2), or with "not" before it any other: the window has drawn what the
# model reported.
wait_for_colour() {
  local x y colour=$3 until_shown="!"
  if [ "$3" = not ]; then colour=$4 until_shown=""; fi
  read -r x y < <(at_panel "$1" "$2")
  timeout "$kWaitSeconds" bash -c '
    px=$0 py=$1 colour=$2
    shown() { import -window root -crop "1x1+$px+$py" -depth 8 txt:- | grep -q " $colour "; }
    while '"$until_shown"' shown; do sleep 0.1; done' $((X + x)) $((Y + y)) "$colour"
}

# Opens the menu under the bar at x = $1 and waits until it shows over the red panel.
open_menu() {
  click_menu_bar "$1"
  wait_for_colour $(($1 + 1)) 6 not '#DC0000'
}

# Файл -> Загрузить, FILE typed into the open dialog; true once the box the
# load shows stands over the window.
load_through_dialog() {
  open_menu 20
  xdotool key Down Down Return
  local dialog
  if dialog=$(first_window "Загрузить настройки") &&
    [ -n "$dialog" ]; then
    xdotool type --window "$dialog" "$1" 2>/dev/null
    xdotool key --window "$dialog" Return 2>/dev/null
  fi
  timeout "$kWaitSeconds" bash -c '
    until [ "$(xdotool search --onlyvisible --name "$0" | wc -l)" -ge 2 ]; do sleep 0.1; done' "$kTitle"
}

# A brake picked from its list, opened first, is written and read back.
click_panel 170 74
wait_for_colour 170 95 not '#DC0000'
xdotool key Down Return
if wait_for_log " W2=1 R2"; then result ok "setting changed by the list"; else result fail "setting changed by the list"; fi
shot window-setting-changed

# Файл -> Сохранить, enabled over the settings panel: the common save dialog
# offers "<device>-<date>.json" in the working directory; Enter takes it.
open_menu 20
xdotool key Down Return
if save_dialog=$(first_window "Сохранить настройки") &&
  [ -n "$save_dialog" ]; then
  result ok "save dialog shown"
  shot window-save-dialog
  xdotool key --window "$save_dialog" Return 2>/dev/null
else
  result fail "save dialog shown"
fi
if timeout "$kWaitSeconds" bash -c '
  until grep -qs "\"device_code\": 72" "$0"/Zetlin\ Kolva\ 20-*.json; do sleep 0.1; done' "$case_dir/run"
then
  result ok "settings saved through the dialog"
else
  result fail "settings saved through the dialog ($(ls "$case_dir/run"))"
fi

# Файл -> Загрузить with the other device's file typed in the open dialog: one
# box names both codes, and nothing is written.
if load_through_dialog other.json; then
  result ok "another device's settings file refused in a box"
  shot window-load-other-device
  xdotool key Return
  timeout "$kWaitSeconds" bash -c '
    until [ "$(xdotool search --onlyvisible --name "$0" | wc -l)" -le 1 ]; do sleep 0.1; done' "$kTitle" || true
else
  result fail "another device's settings file refused in a box"
  xdotool key Escape Escape
fi
# The brake picked above is the only write.
if [ "$(sim_commands "$case_dir" | grep -o ' W[0-9]*=' | wc -l)" -eq 1 ]; then
  result ok "nothing written for another device's file"
else
  result fail "nothing written for another device's file"
fi

# Файл -> Загрузить with a file of this device: the box lists what differs and
# asks; Yes (the default button) writes the brake and reads it back.
if load_through_dialog hard.json; then
  shot window-load-confirm
  xdotool key Return
  if wait_for_log " W2=2 R2"; then
    result ok "a settings file's difference written after the question"
  else
    result fail "a settings file's difference written after the question"
  fi
else
  result fail "a settings file's difference written after the question (no question)"
  xdotool key Escape Escape
fi

# Режим -> Прошивка: the version list, white, where the settings panel is red.
open_menu 65
xdotool key Down Down Return
if wait_for_colour 200 95 '#FFFFFF'; then
  result ok "firmware panel through the menu"
else
  result fail "firmware panel through the menu"
fi
shot window-firmware

# The first version picked, then "Обновить" clicked twice in a row: one
# upload, both passes, then the version and the settings read again.
click_panel 200 72
xdotool mousemove --window "$window" $(at_panel 209 156) click --repeat 2 --delay 1 1
if wait_for_log "( F:ack){50}"; then shot window-uploading; fi

# Closing meanwhile (Alt+F4) is refused with a box of the same title; the
# upload goes on to its end.
xdotool key alt+F4
if timeout "$kWaitSeconds" bash -c '
  until [ "$(xdotool search --onlyvisible --name "$0" | wc -l)" -ge 2 ]; do sleep 0.1; done' "$kTitle"
then
  result ok "closing refused during the upload"
  shot window-close-refused
else
  result fail "closing refused during the upload"
fi
if wait_for_log "( F:ack){194} R65 R66 R1 R2 R3 R4 R5"; then
  result ok "upload by the button"
else
  result fail "upload by the button"
fi
# The monitor's next tick comes only after every queued job: a second upload
# would come first.
if wait_for_log "( F:ack){194} R65 R66 R1 R2 R3 R4 R5 S"; then
  result ok "a double click uploads once"
else
  result fail "a double click uploads once"
fi
# The refusal's box closes by itself once the upload has ended.
if timeout "$kWaitSeconds" bash -c '
  until [ "$(xdotool search --onlyvisible --name "$0" | wc -l)" -le 1 ]; do sleep 0.1; done' "$kTitle"
then
  result ok "the refusal closes when the upload ends"
else
  result fail "the refusal closes when the upload ends"
fi
shot window-uploaded

# Помощь -> О программе (the third item from the end, before the connection
# report and the language): the about panel, its Ok button where the
# firmware panel is red; Ok goes back.
open_menu 110
xdotool key Up Up Up Return
if wait_for_colour 120 150 not '#DC0000'; then
  result ok "about panel through the menu"
else
  result fail "about panel through the menu"
fi
shot window-about
click_panel 141 156
if wait_for_colour 200 95 '#FFFFFF'; then result ok "back by Ok"; else result fail "back by Ok"; fi

# Помощь -> Language / Язык (the last item): the window speaks English at
# once and keeps the choice in KVAT.ini, every other byte as it was.
open_menu 110
xdotool key Up Return
printf '[KVAT]\r\nPort=\\\\.\\COM7\r\nLanguage=en\r\n' >"$case_dir/english.ini"
if timeout "$kWaitSeconds" bash -c '
  until cmp -s "$0/run/KVAT.ini" "$0/english.ini"; do sleep 0.1; done' "$case_dir"; then
  result ok "English through the menu, kept in KVAT.ini"
else
  result fail "English through the menu, kept in KVAT.ini ($(od -c "$case_dir/run/KVAT.ini" | head -3))"
fi
shot window-english

# Файл -> Выход (File -> Exit) ends the program.
open_menu 20
xdotool key Up Return
if timeout "$kWaitSeconds" bash -c "while kill -0 $app_pid 2>/dev/null; do sleep 0.1; done"; then
  app_pid=""
  result ok "closed by the menu"
else
  result fail "closed by the menu"
fi

# KOLVA_TRACE: the bytes of the whole session, in the lines `--trace` prints.
cp "$case_dir/run/$kTraceFile" "$artifacts/window-trace.log" 2>/dev/null || true
if grep -qE '^\[ *[0-9]+\.[0-9]{4}\] >( [0-9A-F]{2})+$' "$case_dir/run/$kTraceFile" 2>/dev/null &&
  grep -qE '^\[ *[0-9]+\.[0-9]{4}\] <( [0-9A-F]{2})+$' "$case_dir/run/$kTraceFile"; then
  result ok "wire trace in the file KOLVA_TRACE names"
else
  result fail "wire trace in the file KOLVA_TRACE names ($(ls "$case_dir/run"))"
fi

echo "wine window: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

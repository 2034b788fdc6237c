#!/usr/bin/env bash
# The Windows window (kolva-prog.exe) under Wine on a virtual display, against
# the native simulator whose pseudo-terminal is the Windows port COM7.
#   tests/wine/window.sh [NATIVE_BUILD_DIR] [WINDOWS_BUILD_DIR]   (default build, build-win)
# Needs root (see wine_env.sh), Xvfb, xdotool, ImageMagick's import, and the
# probe kolva-window-probe.exe that scripts/build-windows.sh builds beside the
# window. Screenshots and the simulator's log go to
# WINDOWS_BUILD_DIR/artifacts/. The last line is "wine window: N passed, M failed".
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
probe_exe="$windows/winui/kolva-window-probe.exe"
for f in "$sim" "$exe" "$probe_exe"; do [ -x "$f" ] || { echo "missing $f: build it first" >&2; exit 1; }; done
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
wait_for_log() { wait_for_log_within "$kWaitSeconds" "$1"; }
# The same, giving up after $1 seconds.
wait_for_log_within() {
  local want=$2
  timeout "$1" bash -c '
    while :; do
      [[ "$(sim_commands "$case_dir")" =~ $0 ]] && exit 0
      sleep 0.1
    done' "$want"
}
# What a screen reader is told of the lists, the lamp and the progress bar,
# sorted: a list is named by the static text just before it among its
# siblings, the lamp by its own text ($1: how it begins in the window's
# language), the progress bar by a caption too.
spoken_names() {
  probe controls | awk -F'\t' -v lamp="$1" '
    $1 == "ComboBox" || $1 == "ListBox" || $1 == "msctls_progress32" {
      print $1 " named " ($3 == "Static" ? $4 : "by no caption")
    }
    index($2, lamp) == 1 { print "lamp: " $2 }' | LC_ALL=C sort
}
# Waits until spoken_names $1 gives $2.
wait_for_names() {
  local deadline=$((SECONDS + kWaitSeconds))
  until [ "$(spoken_names "$1")" = "$2" ]; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
# How many times the simulator's log holds the basic regular expression $1.
logged() {
  local log
  log=$(sim_commands "$case_dir")
  grep -o -- "$1" <<<"$log" | wc -l
}
writes() { logged ' W[0-9]*='; }
export -f sim_commands logged
export case_dir
# An upload of a sample package: its blocks, then the version and the
# settings read again.
readonly kBlocks=194
readonly kUploadEnd=" F:ack R65 R66 R1 R2 R3 R4 R5"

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
# Two clicks on one spot of the menu bar within the double-click time are a
# double click, which opens no menu: every other click lands 6 px lower.
menu_clicks=0
click_menu_bar() {
  local y=$((menu_height / 2 - 3 + 6 * (menu_clicks % 2)))
  menu_clicks=$((menu_clicks + 1))
  xdotool mousemove --window "$window" "$1" "$y" click 1
}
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

# Waits until the visible windows of the window's title number at least
# ("ge") or at most ("le") $2: a box of the same title stands over the
# window, or none does. A window that closes during a search is no fault.
wait_for_windows() {
  timeout "$kWaitSeconds" bash -c '
    until [ "$(xdotool search --onlyvisible --name "$0" 2>/dev/null | wc -l)" -"$1" "$2" ]; do
      sleep 0.1
    done' "$kTitle" "$1" "$2"
}

# Opens the menu under the bar at x = $1 and waits until it shows over the red panel.
open_menu() {
  click_menu_bar "$1"
  wait_for_colour $(($1 + 1)) 6 not '#DC0000'
}

# What the X server cannot show of the window (the focus, the order of the
# controls) comes from kolva-window-probe.exe in the same Wine: a line per
# control, "class<TAB>text<TAB>class<TAB>text", the second pair the control
# just before it, where a screen reader finds its caption.
probe() { "$wine" "$probe_exe" "$@" 2>/dev/null; }
# The focused control as "class caption" (a button's own text), once the key
# $1 has moved the focus off the control that had it.
focus_after() {
  local before now
  before=$(probe focus)
  xdotool key "$1"
  now=$(timeout "$kWaitSeconds" bash -c '
    while now=$("$0" "$1" focus 2>/dev/null); [ -z "$now" ] || [ "$now" = "$2" ]; do
      sleep 0.1
    done
    printf "%s" "$now"' "$wine" "$probe_exe" "$before") || return 1
  awk -F'\t' '{ print $1 " " ($1 == "Button" ? $2 : $4) }' <<<"$now"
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
  wait_for_windows ge 2
}

# Every list, the lamp and the progress bar have a name for screen readers.
if wait_for_names "Индикатор связи" 'ComboBox named Вращение
ComboBox named Отсечка
ComboBox named Отсечка
ComboBox named Тайминг
ComboBox named Тормоз
ListBox named Доступные версии:
lamp: Индикатор связи: кабель есть, устройства нет
lamp: Индикатор связи: кабеля нет
lamp: Индикатор связи: устройство подключено
msctls_progress32 named Ход обновления прошивки'; then
  result ok "every list, the lamp and the progress bar named for screen readers"
else
  result fail "every list, the lamp and the progress bar named for screen readers: $(spoken_names "Индикатор связи")"
fi

# The keyboard: a click on a bare spot of the panel only gives the window the
# keys, there being no window manager. Tab goes through the settings lists in
# order and round again (the cutoff voltage's list is greyed); on the
# rotation's list, Down is a pick, written and read back.
click_panel 10 10
tabs=""
for _ in 1 2 3 4 5; do tabs+="$(focus_after Tab);"; done
if [ "$tabs" = "ComboBox Отсечка;ComboBox Тормоз;ComboBox Тайминг;ComboBox Вращение;ComboBox Отсечка;" ]; then
  result ok "Tab goes through the settings lists in order"
else
  result fail "Tab goes through the settings lists in order: $tabs"
fi
xdotool key Tab Tab Tab Down
if wait_for_log " W4=1 R4"; then result ok "an arrow on a list writes the setting"; else result fail "an arrow on a list writes the setting"; fi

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
writes_before=$(writes)
if load_through_dialog other.json; then
  result ok "another device's settings file refused in a box"
  shot window-load-other-device
  xdotool key Return
  wait_for_windows le 1 || true
else
  result fail "another device's settings file refused in a box"
  xdotool key Escape Escape
fi
if [ "$(writes)" -eq "$writes_before" ]; then
  result ok "nothing written for another device's file"
else
  result fail "nothing written for another device's file"
fi

# Файл -> Загрузить with a file of this device: the box lists what differs and
# asks. Enter answers No, the default; asked again, Yes (Shift+Tab, Enter)
# writes the brake and reads it back, the only write of the two.
writes_before=$(writes)
if load_through_dialog hard.json; then
  shot window-load-confirm
  xdotool key Return
else
  xdotool key Escape Escape
fi
if load_through_dialog hard.json; then
  xdotool key shift+Tab Return
  if wait_for_log " W2=2 R2" && [ "$(writes)" -eq $((writes_before + 1)) ]; then
    result ok "a settings file's difference written after Yes only"
  else
    result fail "a settings file's difference written after Yes only ($(writes) writes, $writes_before before)"
  fi
else
  result fail "a settings file's difference written after Yes only (no question)"
  xdotool key Escape Escape
fi

# F10 opens the menu bar, Right goes to Режим, Down opens it on its first
# item; Down Return takes Прошивка: the version list, white, where the
# settings panel is red.
xdotool key F10 Right Down
if wait_for_colour 66 6 not '#DC0000'; then result ok "F10 opens the menu"; else result fail "F10 opens the menu"; fi
xdotool key Down Return
if wait_for_colour 200 95 '#FFFFFF'; then
  result ok "firmware panel through the menu"
else
  result fail "firmware panel through the menu"
fi
shot window-firmware
# The focus left the hidden settings list for the window: Tab reaches the
# update button first, then the version list.
tabs="$(focus_after Tab);$(focus_after Tab)"
if [ "$tabs" = "Button Обновить;ListBox Доступные версии:" ]; then
  result ok "the update button comes first on the firmware panel"
else
  result fail "the update button comes first on the firmware panel: $tabs"
fi

# The first version picked, then "Обновить" clicked twice in a row: one
# upload, both passes, then the version and the settings read again.
click_panel 200 72
xdotool mousemove --window "$window" $(at_panel 209 156) click --repeat 2 --delay 1 1
if wait_for_log "( F:ack){50}"; then shot window-uploading; fi

# Closing meanwhile (Alt+F4) is refused with a box of the same title; the
# upload goes on to its end.
xdotool key alt+F4
if wait_for_windows ge 2; then
  result ok "closing refused during the upload"
  shot window-close-refused
else
  result fail "closing refused during the upload"
fi
if wait_for_log "( F:ack){$((kBlocks - 1))}$kUploadEnd"; then
  result ok "upload by the button"
else
  result fail "upload by the button"
fi
# The monitor's next tick comes only after every queued job: a second upload
# would end before it. (A block may be sent again on a busy machine: the
# uploads are counted by their ends.)
if wait_for_log "$kUploadEnd S" && [ "$(logged "$kUploadEnd")" -eq 1 ]; then
  result ok "a double click uploads once"
else
  result fail "a double click uploads once"
fi
# The refusal's box closes by itself once the upload has ended.
if wait_for_windows le 1; then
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
# Ok is the panel's only stop for Tab; Enter presses it.
if [ "$(focus_after Tab)" = "Button Ok" ]; then xdotool key Return; fi
if wait_for_colour 200 95 '#FFFFFF'; then result ok "back by Tab and Enter on Ok"; else result fail "back by Tab and Enter on Ok"; fi

# Помощь -> Language / Язык (the last item) -> English (the second of its
# languages): the window speaks English at once and keeps the choice in
# KVAT.ini, every other byte as it was.
open_menu 110
xdotool key Up Right Down Return
printf '[KVAT]\r\nPort=\\\\.\\COM7\r\nLanguage=en\r\n' >"$case_dir/english.ini"
if timeout "$kWaitSeconds" bash -c '
  until cmp -s "$0/run/KVAT.ini" "$0/english.ini"; do sleep 0.1; done' "$case_dir"; then
  result ok "English through the menu, kept in KVAT.ini"
else
  result fail "English through the menu, kept in KVAT.ini ($(od -c "$case_dir/run/KVAT.ini" | head -3))"
fi
shot window-english
if wait_for_names "Connection lamp" 'ComboBox named Brake
ComboBox named Cutoff
ComboBox named Cutoff
ComboBox named Rotation
ComboBox named Timing
ListBox named Versions:
lamp: Connection lamp: a device is connected
lamp: Connection lamp: no cable
lamp: Connection lamp: the cable is there, no device
msctls_progress32 named Firmware update progress'; then
  result ok "the names for screen readers in English"
else
  result fail "the names for screen readers in English: $(spoken_names "Connection lamp")"
fi

# In English, an upload by the keyboard alone: Tab Tab to the version list,
# Down to 1.5 (the version the device then reports), Shift+Tab to the button,
# Space. Closing meanwhile is refused in English; the box closes at the end.
acks_before=$(logged " F:ack")
ends_before=$(logged "$kUploadEnd")
xdotool key Tab Tab Down shift+Tab space
if timeout "$kWaitSeconds" bash -c '
  until [ "$(logged " F:ack")" -ge "$0" ]; do sleep 0.1; done' $((acks_before + 50)); then
  xdotool key alt+F4
  if wait_for_windows ge 2; then
    result ok "closing refused during an upload started by Space"
    shot window-close-refused-english
  else
    result fail "closing refused during an upload started by Space"
  fi
else
  result fail "closing refused during an upload started by Space (no upload)"
fi
if timeout "$kWaitSeconds" bash -c '
  until [ "$(logged "$0")" -gt "$1" ]; do sleep 0.1; done' "$kUploadEnd" "$ends_before" &&
  wait_for_windows le 1
then
  result ok "the upload by Space ends, and its refusal with it"
else
  result fail "the upload by Space ends, and its refusal with it"
fi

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
sim_commands "$case_dir" >"$artifacts/window-sim.log"
if grep -qE '^\[ *[0-9]+\.[0-9]{4}\] >( [0-9A-F]{2})+$' "$case_dir/run/$kTraceFile" 2>/dev/null &&
  grep -qE '^\[ *[0-9]+\.[0-9]{4}\] <( [0-9A-F]{2})+$' "$case_dir/run/$kTraceFile"; then
  result ok "wire trace in the file KOLVA_TRACE names"
else
  result fail "wire trace in the file KOLVA_TRACE names ($(ls "$case_dir/run"))"
fi

# Asked to end by another program (WM_CLOSE) or by the system
# (WM_QUERYENDSESSION) during an upload, the window says nothing, lets the
# upload end however it ends, and then the program ends. $1: the probe's word
# that asks; $2: "pull" pulls the cable once asked (the upload fails, and its
# box is not waited for), "whole" lets the upload end whole.
ends_after_upload() {
  local ask=$1 ending=$2
  # A window a failed case left behind.
  if [ -n "${app_pid:-}" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  # Each case begins without the record of an upload cut short before (whose
  # box would stand over the window).
  rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/kolva-prog
  sim_stop
  sim_start "$case_dir" --paced --version 0.0 --version-after-upload 1.5 || return 1
  (cd "$case_dir/run" && LC_ALL=$kLocale exec "$wine" "$exe") \
    >"$case_dir/out" 2>"$case_dir/err" </dev/null &
  app_pid=$!
  stage="window shown"
  window=$(first_window "$kTitle") || return 1
  eval "$(xdotool getwindowgeometry --shell "$window")"
  menu_height=$((HEIGHT - 210))
  # A device without firmware is shown on the firmware panel at once.
  stage="firmware panel"
  wait_for_colour 200 95 '#FFFFFF' || return 1
  # With no upload running the session may end.
  stage="asked before the upload"
  if [ "$ask" = end-session ] && [ "$(probe end-session)" != 1 ]; then return 1; fi
  # The version picked, then "Обновить". A click that reaches the model after
  # a monitor tick redrew the panel belongs to a state no longer shown and is
  # dropped, as designed: the user clicks again, and so does this case (a
  # click during the upload is refused, so it never starts a second one).
  stage="upload begun"
  local attempt
  for attempt in 1 2 3; do
    click_panel 200 72
    xdotool mousemove --window "$window" $(at_panel 209 156) click 1
    wait_for_log_within $((kWaitSeconds / 4)) "( F:ack){20}" && break
    [ "$attempt" -lt 3 ] || return 1
  done
  stage="asked during the upload"
  if [ "$ask" = end-session ]; then
    [ "$(probe end-session)" = 0 ] || return 1
  else
    probe close || return 1
  fi
  stage="the program ends"
  if [ "$ending" = pull ]; then
    sim_stop
  fi
  timeout "$kWaitSeconds" bash -c "while kill -0 $app_pid 2>/dev/null; do sleep 0.1; done" ||
    return 1
  app_pid=""
  stage="the upload whole"
  if [ "$ending" = whole ]; then [[ "$(sim_commands "$case_dir")" =~ ( F:ack){$kBlocks} ]]; fi
}
if ends_after_upload close pull; then
  result ok "closed by another program mid-upload: ends once the cable is pulled"
else
  result fail "closed by another program mid-upload: ends once the cable is pulled (at: $stage)"
fi
if ends_after_upload end-session whole; then
  result ok "the session's end refused mid-upload: ends once the upload is whole"
else
  result fail "the session's end refused mid-upload: ends once the upload is whole (at: $stage)"
fi

echo "wine window: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

# The cases of tests/wine/run.sh, one `check` each:
#   check NAME  SIMULATOR-OPTIONS  KOLVA-CLI-ARGUMENTS  EXIT  STDOUT  LAST-STDERR-LINE  SIM-LOG
# with its hooks (before_NAME, during_NAME, after_NAME, run_NAME) defined first.
# The last three are extended regular expressions; the log is one word a
# frame, each after a space (see sim_commands in wine_env.sh).
port='--port \\.\COM7'

# The program's name and version; nothing is sent.
check version "" "--version" 0 '^kolva-cli [0-9]+\.[0-9]+\.[0-9]+'$'\r?\n?$' '^$' '^$'

# The system lists COM7 (read from the device names; no port is opened).
check ports "" "ports" 0 "$com7 " '^$' '^$'

check info "--param 5=96" "info $port" 0 \
  "device +Zetlin Kolva 20 \(code 72\).*user-cutoff +9\.6" '^$' "^$identify$settings$"

# Each setting written, then read back.
check set "" "set brake=soft timing=22 $port" 0 \
  "brake +soft.*timing +22" '^$' "^$identify W2=[0-9]+ R2 W3=[0-9]+ R3$"

# Two passes of 97 blocks, then the version and the settings read again.
check flash "--version-after-upload 1.5" "flash kolva20_v1.5.upd --yes $port" 0 \
  "firmware +1\.5" '^pass 2/2 .*block 97/97 100%' "^$identify( F:ack){194} R65 R66$settings$"

check no_device "--no-device" "info $port" 2 '^$' \
  "^The cable on $com7 answers, but no device does: .*\.$" '.*'

# Why a port could not be opened: none of that name, or a plain file.
check missing_port "" "info --port \\\\.\\COM9" 2 '' \
  "^There is no serial port ${com7%7}9 \(given with --port\): .*\.$" '^$'
before_not_serial() { echo "not a port" >"$case_dir/run/notes.txt"; }
check not_serial "" "info --port notes.txt" 2 '' \
  "^notes\.txt \(given with --port\) cannot be opened as a serial port.*\.$" '^$'

# Block 6 refused ten times: the upload stops there.
check refused "--reject-block 5:10" "flash kolva20_v1.5.upd --yes $port" 1 \
  "firmware +1\.3" "^Block 6 of pass 1 was refused 10 times in a row, .*\.$" \
  "^$identify( F:ack){5}( F:reject){10} R65 R66$settings$"

# The pulled cable ended the upload at its first attempt (the strong check),
# and soon: the bound is generous for a busy machine, Wine's own start
# included; the time measured is printed beside the result.
readonly kPulledCableBoundMs=10000
one_attempt() {
  if ! grep -q 'lost: the cable went away (attempt 1 of' "$case_dir/err.txt" ||
    grep -q 'attempt 2 of' "$case_dir/err.txt"; then
    echo "the block was not ended at its first attempt: $(grep attempt "$case_dir/err.txt")"
    return 1
  fi
  [ "$elapsed_ms" -le "$kPulledCableBoundMs" ] || { echo "took $elapsed_ms ms"; return 1; }
}

# The cable pulled after 30 frames, so during block 27 of pass 1: that block
# fails at once, with no retry and no further command.
after_pulled() { one_attempt; }
check pulled "--hang-up-after 30" "flash kolva20_v1.5.upd --yes $port" 2 \
  '' "^The cable on $com7 went away while sending block 27 of pass 1 .*\.$" \
  "^$identify( F:ack){26}$"

# The cable pulled while the tool waits for a reply (the simulator, paced at
# the line rate, killed after 40 frames): the wait ends at once, and the
# block is not tried again.
during_killed() {
  for _ in $(seq 1200); do
    [ "$(wc -l <"$case_dir/sim.log")" -ge 40 ] && break
    sleep 0.05
  done
  kill -KILL "$sim_pid"
  pulled_at=$(date +%s%N)
  wait "$sim_pid" 2>/dev/null || true
}
after_killed() {
  local noticed_ms=$((($(date +%s%N) - pulled_at) / 1000000))
  echo "noticed within $noticed_ms ms of the pull" >"$case_dir/note"
  elapsed_ms=$noticed_ms one_attempt
}
check killed "--paced" "flash kolva20_v1.5.upd --yes $port" 2 \
  '' "^The cable on $com7 went away while sending block [0-9]+ of pass 1 .*\.$" '.*'

# XON/XOFF left on by an earlier user of the port: the reply value 0x11 (17)
# still comes through.
before_xon_xoff() { stty -F "$pty" ixon ixoff; }
check xon_xoff "--param 5=17" "info $port" 0 "user-cutoff .*\(value 17\)" '^$' \
  "^$identify$settings$"

# The cable search over the system's ports records COM7 as "\\.\COM7".
after_find_save() {
  printf '[KVAT]\r\nPort=\\\\.\\COM7\r\n' | cmp -s - "$case_dir/run/KVAT.ini" || {
    echo "KVAT.ini holds: $(od -c "$case_dir/run/KVAT.ini" | head -n 3)"
    return 1
  }
}
check find_save "" "find --save" 0 "^$com7" '^$' '^$'

# A write to the device, or the same port found and saved again, leaves the
# settings file as the user wrote it.
kvat_ini=$'; written by hand\r\n[KVAT]\r\nPort=\\\\.\\COM7\r\n\r\n[Other]\r\nkey = value\r\n'
write_ini() { printf '%s' "$kvat_ini" >"$case_dir/run/KVAT.ini"; }
same_ini() {
  printf '%s' "$kvat_ini" | cmp -s - "$case_dir/run/KVAT.ini" || { echo "KVAT.ini was changed"; return 1; }
}
before_ini_kept() { write_ini; }
after_ini_kept() { same_ini; }
check ini_kept "" "set brake=off" 0 "brake +off" '^$' "^$identify W2=[0-9]+ R2$"
before_ini_found() { write_ini; }
after_ini_found() { same_ini; }
check ini_found "" "find --save" 0 "^$com7" '^$' '^$'

# Standard input from NUL is no console: the answer read (none) is echoed,
# so the refusal stands on a line of its own.
run_nul_stdin() {
  printf '"Z:%s" flash kolva20_v1.5.upd --port \\\\.\\COM7 <NUL\r\n' "${exe//\//\\}" >flash.bat
  timeout 120 "$wine" cmd /c flash.bat
}
check nul_stdin "" "" 3 '' '^Nothing was sent, as the upload was not confirmed: .*\.$' \
  "^$identify$"

# Names as the user wrote them, whatever the ANSI code page: a folder, a
# package and a backup named in Cyrillic are listed, read, flashed and written
# under their own names (the arguments come from the wide command line, the
# files through the wide calls). Each run under both code pages: 1251, where
# narrow calls see the names as cp1251 bytes, and 1252, which cannot hold them.
readonly kFirmwareFolder="Прошивки"
readonly kPackage="прошивка_v1.5.upd"
readonly kBackup="настройки.json"
before_cyrillic_packages() {
  mkdir "$case_dir/run/$kFirmwareFolder"
  cp "$case_dir/run/kolva20_v1.5.upd" "$case_dir/run/$kFirmwareFolder/$kPackage"
}
before_cyrillic_flash() { mv "$case_dir/run/kolva20_v1.5.upd" "$case_dir/run/$kPackage"; }
after_cyrillic_backup() {
  [ -f "$case_dir/run/$kBackup" ] || { echo "no $kBackup among: $(ls "$case_dir/run")"; return 1; }
  grep -q '"device_code": 72' "$case_dir/run/$kBackup" || { echo "$kBackup holds no backup"; return 1; }
}
before_cyrillic_restore() {
  printf '{"device_code": 72, "settings": {"brake": "soft"}}\n' >"$case_dir/run/$kBackup"
}
# The same cases under each code page, named with its number.
for cp in 1251 1252; do
  eval "before_packages_$cp() { before_cyrillic_packages; }"
  eval "before_flash_$cp() { before_cyrillic_flash; }"
  eval "after_backup_$cp() { after_cyrillic_backup; }"
  eval "before_restore_$cp() { before_cyrillic_restore; }"
done
for locale in $kCodePageLocales; do
  export LC_ALL=$locale
  cp=$(code_page "$locale")
  case "$locale:$cp" in
    ru_RU.UTF-8:1251 | en_US.UTF-8:1252)
      passed=$((passed + 1))
      printf 'PASS %-16s %s gives code page %s\n' "code_page_$cp" "$locale" "$cp"
      ;;
    *)
      failed=$((failed + 1))
      printf 'FAIL code page: %s gives "%s", not the one these cases are for\n' "$locale" "$cp"
      unset LC_ALL
      continue
      ;;
  esac
  check "packages_$cp" "" "packages --dir $kFirmwareFolder --device 72" 0 \
    "Packages in .*$kFirmwareFolder .*1\.5 +$kPackage" '^$' '^$'
  check "flash_$cp" "--version-after-upload 1.5" "flash $kPackage --yes $port" 0 \
    "firmware +1\.5" '^pass 2/2 .*block 97/97 100%' "^$identify( F:ack){194} R65 R66$settings$"
  check "backup_$cp" "" "backup $kBackup $port" 0 "$kBackup" '^$' "^$identify$settings$"
  check "restore_$cp" "" "restore $kBackup $port" 0 "brake +soft" '^$' "^$identify R2 W2=[0-9]+ R2$"
  # A write the system refuses: the reason in the system's words and
  # language (no number), the name as given.
  check "unwritable_$cp" "" "backup Нет/$kBackup $port" 3 '' \
    "^Unable to write to .*Нет.$kBackup \([^0-9()]+\): .*\.$" "^$identify$settings$"
  unset LC_ALL
done

# A package cut short (a download stopped at 8000 bytes: 48 blocks) is
# refused before the port is opened, --force or not.
before_cut() { head -c 8000 "$case_dir/run/kolva20_v1.5.upd" >"$case_dir/run/cut.upd"; }
check cut "" "flash cut.upd --yes --force $port" 3 '' \
  '^The package cut\.upd is refused: it holds 48 of the 97 blocks the device needs.*\.$' '^$'

# A settings file that cannot be read is reported, and no port is searched.
before_ini_nul() { printf '[KVAT]\r\nPort=\0\r\n' >"$case_dir/run/KVAT.ini"; }
check ini_nul "" "info" 3 '' '^Cannot read the port from .*KVAT\.ini: it holds a NUL byte.*\.$' \
  '^$'

# The station on two cables at once: COM7's unit needs the firmware, COM8's
# (a second simulator) runs that version already and only gets the settings.
sim2_pid=""
before_station() {
  printf '%s' '{"device_code": 72, "settings": {"brake": "soft", "timing": "22"}}' \
    >"$case_dir/run/golden.json"
  mkdir -p "$case_dir/second"
  "$sim" --log "$case_dir/second/sim.log" --version 1.5 >"$case_dir/second/out" 2>&1 &
  sim2_pid=$!
  local pty2=""
  while [ -z "$pty2" ] && kill -0 "$sim2_pid" 2>/dev/null; do
    pty2=$(head -n 1 "$case_dir/second/out" 2>/dev/null)
    [ -n "$pty2" ] || sleep 0.05
  done
  ln -sfn "$pty2" "$wine_cable2"
}
after_station() {
  kill "$sim2_pid" 2>/dev/null
  wait "$sim2_pid" 2>/dev/null
  ln -sfn /dev/null "$wine_cable2"
  local log2 rows
  log2=$(sim_commands "$case_dir/second")
  [[ "$log2" =~ ^$identify\ W2=1\ R2\ W3=2\ R3\ R1\ R4\ R5(\ S)*$ ]] ||
    { echo "the second simulator's log is \"$log2\""; return 1; }
  rows=$(tr -d '\r' <"$case_dir/run/station-log.csv" |
    grep -cE ',72,1\.[35],1\.5,nixx,soft,22,forward,[^,]*,(yes|no),0,passed,,[^,]+,[0-9a-f-]{36}$')
  [ "$rows" = 2 ] || { echo "station-log.csv holds: $(cat "$case_dir/run/station-log.csv")"; return 1; }
}
check station "--version-after-upload 1.5" \
  "station --firmware kolva20_v1.5.upd --settings golden.json --port \\\\.\\COM7 --port \\\\.\\COM8 --units 2" 0 \
  "Station: 2 units: 2 passed, 0 failed, 0 refused" '.*' \
  "^$identify( F:ack){194} R65 R66 W2=1 R2 W3=2 R3 R1 R4 R5( S)*$"

# This build has no database client yet: --database is refused at once, in
# one sentence, before any cable is touched.
check no_database "" "station --settings golden.json --database host=db1 $port" 3 '' \
  '^This build of kolva-cli for Windows cannot send the log to a database yet: .*\.$' '^$'

# Windows answers the open of a port that another program holds with "access
# denied". Wine does not keep a port to one opener, so COM7 is made to answer
# that way: it becomes a device node on a mount that allows no devices, which
# refuses even root. The simulator stays untouched.
hold_com7() {
  mkdir -p "$case_dir/nodev"
  mount -t tmpfs -o nodev,size=64k tmpfs "$case_dir/nodev"
  local numbers
  numbers=$(stat -L -c '0x%t 0x%T' "$pty")
  # shellcheck disable=SC2086  # major and minor
  mknod "$case_dir/nodev/port" c $numbers
  ln -sfn "$case_dir/nodev/port" "$wine_cable"
}
release_com7() { umount "$case_dir/nodev" || echo "could not unmount $case_dir/nodev"; }
before_busy() { hold_com7; }
after_busy() { release_com7; }
check busy "" "info $port" 2 '' \
  "^$com7 \(given with --port\) is in use by another program .*\.$" '^$'

# The connection report: a line per port, then the most likely cause; the
# cable check is followed by asking the device for its identity.
check doctor "" "doctor" 0 "$com7 [^:]*: the cable and a device answer here.*the connection works\.$" \
  '^$' '^ S R64 R65 R66$'
before_doctor_busy() { hold_com7; }
after_doctor_busy() { release_com7; }
check doctor_busy "" "doctor" 2 "$com7 [^:]*: in use by another program" \
  "^$com7 is in use by another program .*\.$" '^$'
check doctor_missing "" "doctor --port \\\\.\\COM9" 2 "^${com7%7}9: no such port$" \
  "^There is no serial port ${com7%7}9: .*\.$" '^$'

# Signatures made by minisign, both algorithms, checked by the Windows build:
# the maker's key trusted with `keys add` (into %APPDATA% of the prefix); a
# package changed after signing is never sent, --force or not.
trust_maker() {
  minisign -G -W -p "$case_dir/run/maker.pub" -s "$case_dir/maker.key" >/dev/null 2>&1
  (cd "$case_dir/run" && timeout 120 "$wine" "$exe" keys add maker.pub --yes) >/dev/null 2>&1
}
sign_sample() {  # sign_sample FILE COMMENT [-l]
  minisign -S -s "$case_dir/maker.key" -m "$case_dir/run/$1" -t "$2" ${3:-} >/dev/null 2>&1
}
forget_keys() { rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/kolva-prog/trusted-keys; }
before_signed() {
  trust_maker
  cp "$case_dir/run/kolva20_v1.5.upd" "$case_dir/run/legacy.upd"
  sign_sample kolva20_v1.5.upd "release 1.5"
  sign_sample legacy.upd "legacy" -l
}
after_signed() { forget_keys; }
check signed "" "packages --device 72" 0 \
  'kolva20_v1\.5\.upd +signed by trusted key [0-9A-F]{16} \("release 1\.5"\).*legacy\.upd +signed by trusted key [0-9A-F]{16} \("legacy"\)' \
  '^$' '^$'
before_changed() {
  trust_maker
  sign_sample kolva20_v1.5.upd "release 1.5"
  printf '\r\n' >>"$case_dir/run/kolva20_v1.5.upd"
}
after_changed() { forget_keys; }
check changed "" "flash kolva20_v1.5.upd --yes --force $port" 3 '^$' \
  "^The package kolva20_v1\.5\.upd is refused: it was changed after it was signed by trusted key [0-9A-F]{16}, .*\.$" \
  '^$'

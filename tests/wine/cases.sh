# The cases of tests/wine/run.sh, one `check` each:
#   check NAME  SIMULATOR-OPTIONS  KOLVA-CLI-ARGUMENTS  EXIT  STDOUT  LAST-STDERR-LINE  SIM-LOG
# The last three are extended regular expressions; the log is one word a
# frame, each after a space (see sim_commands in run.sh).
port='--port \\.\COM7'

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

# Block 6 refused ten times: the upload stops there.
check refused "--reject-block 5:10" "flash kolva20_v1.5.upd --yes $port" 1 \
  "firmware +1\.3" "^Block 6 of pass 1 was refused 10 times in a row, .*\.$" \
  "^$identify( F:ack){5}( F:reject){10} R65 R66$settings$"

# The cable pulled after 30 frames, so during block 27 of pass 1: that block
# fails at once, with no retry and no further command.
check pulled "--hang-up-after 30" "flash kolva20_v1.5.upd --yes $port" 2 \
  '' "^The cable on $com7 went away while sending block 27 of pass 1 .*\.$" \
  "^$identify( F:ack){26}$"
after_pulled() {
  if grep -q 'attempt 2 of' "$case_dir/err.txt"; then
    echo "the block was tried again on a port that had gone"
    return 1
  fi
  # A generous bound for a busy machine, Wine's own start included; the
  # measured time is printed beside the result.
  [ "$elapsed_ms" -le 10000 ] || { echo "took $elapsed_ms ms to notice the pulled cable"; return 1; }
}

# XON/XOFF left on by an earlier user of the port: the reply value 0x11 (17)
# still comes through.
check xon_xoff "--param 5=17" "info $port" 0 "user-cutoff .*\(value 17\)" '^$' \
  "^$identify$settings$"
before_xon_xoff() { stty -F "$pty" ixon ixoff; }

# The cable search over the system's ports records COM7 as "\\.\COM7".
check find_save "" "find --save" 0 "^$com7" '^$' '^$'
after_find_save() {
  printf '[KVAT]\r\nPort=\\\\.\\COM7\r\n' | cmp -s - "$case_dir/run/KVAT.ini" || {
    echo "KVAT.ini holds: $(od -c "$case_dir/run/KVAT.ini" | head -n 3)"
    return 1
  }
}

# A write to the device leaves the settings file as the user wrote it.
kvat_ini=$'; written by hand\r\n[KVAT]\r\nPort=\\\\.\\COM7\r\n\r\n[Other]\r\nkey = value\r\n'
check ini_kept "" "set brake=off" 0 "brake +off" '^$' "^$identify W2=[0-9]+ R2$"
before_ini_kept() { printf '%s' "$kvat_ini" >"$case_dir/run/KVAT.ini"; }
after_ini_kept() {
  printf '%s' "$kvat_ini" | cmp -s - "$case_dir/run/KVAT.ini" || { echo "KVAT.ini was changed"; return 1; }
}

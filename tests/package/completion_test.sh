#!/usr/bin/env bash
# The bash completion and the manual page of kolva-cli against the program's
# own help: every command, option, setting and value the help lists must be
# completed and documented, so neither falls behind when the command line
# grows. Then how completion treats files and values, case by case.
#   completion_test.sh KOLVA_CLI COMPLETION_FILE MAN_PAGE_SOURCE
set -uo pipefail
cli=$1
completion=$2
man_source=$3
failed=0
passed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAILED: $what" >&2; failed=$((failed + 1)); fi
}

# shellcheck source=/dev/null
source "$completion"
# What completion offers for the line typed so far, one per line.
complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#1}
  COMP_WORDBREAKS=${2:-$' \t\n"\'><=;|&(:'}
  COMPREPLY=()
  _kolva_cli
  printf '%s\n' "${COMPREPLY[@]}"
}
offers() {  # offers LINE WORD [WORDBREAKS]: completing LINE offers WORD
  local offered
  offered=$(complete_line "$1" "${3:-}")
  grep -qxF -- "$2" <<<"$offered"
}

commands=$("$cli" --help | sed -n '/^Subcommands:/,/^$/{s/^  \([a-z-]*\) .*/\1/p}')
[ -n "$commands" ] || { echo "FAILED: no commands in kolva-cli --help" >&2; exit 1; }
for command in $commands; do
  check "completion offers the command $command" offers "kolva-cli " "$command"
  check "the manual page documents the command $command" grep -q "^\*$command\*" "$man_source"
  options=$("$cli" "$command" --help | grep -o '^  \(-h,\)\?--[a-z-]*' | sed 's/^ *\(-h,\)\?//')
  for option in $options; do
    check "completion offers $command $option" offers "kolva-cli $command --" "$option"
    check "the manual page documents $option" grep -qF -- "*$option*" "$man_source"
  done
done
check "completion offers --version before a command" offers "kolva-cli --" --version
for code in $("$cli" --help | sed -n 's/^Exit codes: //p' | grep -o '\(^\|; \| or \)[0-9]\+' | grep -o '[0-9]\+'); do
  check "the manual page documents the exit code $code" grep -qE "^(\*[0-9]+\*, )*\*$code\*" "$man_source"
done

# Settings and their values, as `set --help` lists them ("brake  off, soft or hard").
settings=$("$cli" set --help | sed -n '/^Settings and their values:/,/^$/{s/^  \([a-z-]*\)  *\(.*\)/\1|\2/p}')
[ -n "$settings" ] || { echo "FAILED: no settings in kolva-cli set --help" >&2; exit 1; }
while IFS='|' read -r name values; do
  check "completion offers the setting $name=" offers "kolva-cli set " "$name="
  check "completion offers $name for get" offers "kolva-cli get " "$name"
  check "the manual page documents the setting $name" grep -qF "*$name*" "$man_source"
  if [[ $values == *" to "*" in steps of "* ]]; then
    read -r low _ high _ _ _ step <<<"$values"
    count=$(complete_line "kolva-cli set $name=" | wc -l)
    expected=$(awk -v l="$low" -v h="$high" -v s="$step" 'BEGIN { printf "%d", (h - l) / s + 1.5 }')
    check "completion offers $expected values of $name, not $count" [ "$count" -eq "$expected" ]
    values="$low $high"
  fi
  for value in $(echo "$values" | sed 's/,/ /g; s/ or / /'); do
    check "completion offers $name=$value" offers "kolva-cli set $name=" "$value"
  done
done <<<"$settings"

# Files and values, case by case: LINE|WORD|offered (yes or no)|word breaks ("=" or none).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir folder
touch fw.upd esc.json notes.txt maker.pub
cases='
kolva-cli fl|flash|yes|=
kolva-cli flash |fw.upd|yes|=
kolva-cli flash |folder|yes|=
kolva-cli flash |esc.json|no|=
kolva-cli restore |esc.json|yes|=
kolva-cli restore |fw.upd|no|=
kolva-cli backup |notes.txt|no|=
kolva-cli packages --dir |folder|yes|=
kolva-cli packages --dir |fw.upd|no|=
kolva-cli set brake=s|soft|yes|=
kolva-cli set brake=s|hard|no|=
kolva-cli set brake=s|brake=soft|yes|none
kolva-cli set timing=|22|yes|=
kolva-cli info --|--probe|no|=
kolva-cli info --|--json|yes|=
kolva-cli flash fw.upd --y|--yes|yes|=
kolva-cli keys |add|yes|=
kolva-cli keys |remove|yes|=
kolva-cli keys add |maker.pub|yes|=
kolva-cli keys add |fw.upd|no|=
kolva-cli keys list |add|no|=
'
while IFS='|' read -r line word offered breaks; do
  [ -n "$line" ] || continue
  wordbreaks=$' \t\n"\'><=;|&(:'
  [ "$breaks" = none ] && wordbreaks=$' \t\n"\'><;|&(:'
  if [ "$offered" = yes ]; then
    check "\"$line\" offers $word" offers "$line" "$word" "$wordbreaks"
  else
    check "\"$line\" does not offer $word" eval '! offers "$line" "$word" "$wordbreaks"'
  fi
done <<<"$cases"

# The command is recognised however its list is written: a list whose tail
# comes a moment after the matching name (as bash's printf writes name after
# name) must not make `get` offer commands instead of settings under pipefail.
eval "$(declare -f _kolva_cli_commands | sed '1s/_kolva_cli_commands/_kolva_cli_all_commands/')"
_kolva_cli_commands() {
  printf '%s\n' get
  sleep 0.2
  _kolva_cli_all_commands
}
check "completion offers user-cutoff for get while the command list is still being written" \
  offers "kolva-cli get " user-cutoff
unset -f _kolva_cli_commands
eval "$(declare -f _kolva_cli_all_commands | sed '1s/_kolva_cli_all_commands/_kolva_cli_commands/')"

echo "completion: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

# bash completion for kolva-cli: commands, their options, setting names and
# values, ports, and the files each command takes.
# A new command or option is one line in the tables below.

_kolva_cli_commands() {
  printf '%s\n' ports find doctor info get set backup restore packages flash station keys
}

# Whether $1 is a command. A loop, not a pipe into `grep -q`: grep leaves as
# soon as it matches, and under `set -o pipefail` (the user's shell may set
# it) the pipe then fails whenever printf was still writing.
_kolva_cli_is_command() {
  local name
  for name in $(_kolva_cli_commands); do
    [ "$name" = "$1" ] && return 0
  done
  return 1
}

# The options of each command (besides those every command takes).
_kolva_cli_options() {
  case $1 in
    ports) echo --probe ;;
    find) echo --save ;;
    restore) echo --force --dry-run ;;
    packages) echo --dir --device ;;
    flash) echo --force --yes --again --require-signature ;;
    keys) echo --yes ;;
    station) echo --firmware --settings --device --units --log --reflash --database --station --send-only ;;
  esac
}

# The files a command's operand names: a glob, or nothing when it takes none.
_kolva_cli_operand_files() {
  case $1 in
    backup | restore) echo '*.json' ;;
    flash) echo '*.upd' ;;
  esac
}

# The settings and the values each takes.
_kolva_cli_settings() {
  printf '%s\n' cutoff brake timing direction user-cutoff
}
_kolva_cli_values() {
  local tenths
  case $1 in
    cutoff) echo nixx lifepo lipo volts ;;
    brake) echo off soft hard ;;
    timing) echo 7 15 22 ;;
    direction) echo forward backward ;;
    user-cutoff)
      for ((tenths = 55; tenths <= 180; tenths++)); do
        printf '%d.%d ' $((tenths / 10)) $((tenths % 10))
      done
      ;;
  esac
}

_kolva_cli_ports() {
  local port
  for port in /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/*; do
    [ -e "$port" ] && printf '%s\n' "$port"
  done
}

_kolva_cli() {
  # Words as the user typed them: "brake=soft" stays one word, whatever
  # COMP_WORDBREAKS holds.
  local line=${COMP_LINE:0:COMP_POINT}
  local -a words
  read -ra words <<<"$line"
  [[ $line == *[[:space:]] || ${#words[@]} -eq 0 ]] && words+=("")
  local cur=${words[-1]} prev=""
  [ ${#words[@]} -ge 2 ] && prev=${words[-2]}

  local command="" word
  for word in "${words[@]:1:${#words[@]}-2}"; do
    if [ -z "$command" ] && [[ $word != -* ]] && _kolva_cli_is_command "$word"; then
      command=$word
    fi
  done

  COMPREPLY=()
  case $prev in
    --port)
      mapfile -t COMPREPLY < <(compgen -W "$(_kolva_cli_ports)" -- "$cur")
      [ ${#COMPREPLY[@]} -eq 0 ] && mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --device)
      mapfile -t COMPREPLY < <(compgen -W "72 H" -- "$cur")
      return
      ;;
    --firmware | --settings | --log)
      local glob='*.upd'
      [ "$prev" = --settings ] && glob='*.json'
      [ "$prev" = --log ] && glob='*.csv'
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -X "!$glob" -- "$cur"; compgen -d -- "$cur")
      return
      ;;
    --units | --database | --station)
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    local options="--port --json --trace --help"
    if [ -n "$command" ]; then
      options+=" $(_kolva_cli_options "$command")"
    else
      options+=" --version"
    fi
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi

  if [ -z "$command" ]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_kolva_cli_commands)" -- "$cur")
    return
  fi

  case $command in
    get)
      mapfile -t COMPREPLY < <(compgen -W "$(_kolva_cli_settings)" -- "$cur")
      return
      ;;
    set)
      if [[ $cur == *=* ]]; then
        local values
        values=$(_kolva_cli_values "${cur%%=*}")
        # Bash replaces only what follows the last word break it knows.
        local prefix=""
        [[ $COMP_WORDBREAKS == *=* ]] || prefix="${cur%%=*}="
        mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "$values" -- "${cur#*=}")
      else
        compopt -o nospace 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -S = -W "$(_kolva_cli_settings)" -- "$cur")
      fi
      return
      ;;
    keys)
      # Its own commands first; `add` takes a public key file.
      local action=""
      for word in "${words[@]:1:${#words[@]}-2}"; do
        case $word in add | list | remove) action=$word ;; esac
      done
      if [ -z "$action" ]; then
        mapfile -t COMPREPLY < <(compgen -W "add list remove" -- "$cur")
      elif [ "$action" = add ]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -X '!*.pub' -- "$cur"; compgen -d -- "$cur")
      fi
      return
      ;;
  esac

  local glob
  glob=$(_kolva_cli_operand_files "$command")
  if [ -n "$glob" ]; then
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -X "!$glob" -- "$cur"; compgen -d -- "$cur")
  fi
}

complete -F _kolva_cli kolva-cli

# bash completion for zelvik: its commands, each command's options, and the
# names of the held channels where a command takes a channel, which the tool
# itself lists (`zelvik channels --names`, with the --dll of the line typed,
# waiting at most ZELVIK_COMPLETION_TIMEOUT seconds, 2 unless set).

_zelvik_options() {
  case $1 in
    channels) echo "--json --names" ;;
    dump | exists | count | incr) echo "--json" ;;
    load) echo "--plain" ;;
    get) echo "--json --raw" ;;
    set) echo "--file --if-absent --if-equal --json" ;;
    check) echo "--repair --json" ;;
    remove) echo "--force" ;;
    watch) echo "--interval --frames" ;;
    hold) echo "--size" ;;
    serve) echo "--bind --port --interval --allow-writes" ;;
    mirror) echo "--redis --key --interval --once --read-only --prefer-local --password-in-url --size --json" ;;
  esac
}

_zelvik() {
  local commands="channels dump load get set incr del exists count wipe check remove watch hold mirror serve crc32 md5 help"
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    --file | --dll)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
    --interval | --frames | --size | --redis | --key | --timeout | --if-equal) return ;;
  esac

  # The command, the arguments before the word being completed, and the
  # library file the line names.
  local command="" arguments=0 ended="" i word
  local dll=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -z $ended && $word == --dll ]]; then
      dll=(--dll "${COMP_WORDS[i + 1]}")
      ((i++))
    elif [[ -z $ended && $word == --timeout ]]; then
      ((i++))
    elif [[ -z $ended && $word == -- ]]; then
      ended=yes
    elif [[ -z $ended && ($word == --* || $word == -h) ]]; then
      [[ $word == --file || $word == --interval || $word == --frames || $word == --size || $word == --redis ||
        $word == --key || $word == --if-equal ]] && ((i++))
    elif [[ -z $command ]]; then
      command=$word
    else
      ((arguments++))
    fi
  done

  if [[ -z $ended && $cur == -* ]]; then
    local options="--help --version --dll --timeout"
    [[ -n $command ]] && options="$(_zelvik_options "$command") --help --dll --timeout"
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
  elif [[ $command == help ]]; then
    ((arguments == 0)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
  elif [[ $command == load && $arguments == 1 ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
  elif [[ $arguments == 0 && " channels crc32 md5 " != *" $command "* ]]; then
    local IFS=$'\n'
    # A held lock would keep the list from coming: a second is all it gets.
    COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" "${dll[@]}" --timeout "${ZELVIK_COMPLETION_TIMEOUT:-2}" channels --names 2>/dev/null)" -- "$cur"))
  fi
}

complete -F _zelvik zelvik

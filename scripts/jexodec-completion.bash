# Bash completion for jexodec: its options, a directory after -o,
# --output-dir= and --list, and files elsewhere.
_jexodec() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} word
  COMPREPLY=()
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    if [[ $word == -- ]]; then
      COMPREPLY=($(compgen -f -- "$cur"))
      return
    fi
  done
  case $prev in
    -o | --output-dir)
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
  esac
  case $cur in
    --output-dir=*)
      COMPREPLY=($(compgen -d -P --output-dir= -- "${cur#--output-dir=}"))
      return
      ;;
    -*)
      COMPREPLY=($(compgen -W '-o --output-dir= --strict --list --json -q --quiet --keep-case -c --stdout
                               -h --help -V --version --' -- "$cur"))
      if [[ ${COMPREPLY[0]} == *= ]]; then compopt -o nospace; fi
      return
      ;;
  esac
  if [[ " ${COMP_WORDS[*]} " == *" --list "* ]]; then
    COMPREPLY=($(compgen -d -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _jexodec jexodec

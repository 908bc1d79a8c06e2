#!/usr/bin/env bash
# The bash completion of kestrium-count, sourced into a bash of its own and asked as bash asks it
# (COMP_WORDS, COMP_CWORD, then the function; COMPREPLY is the answer): the values of the options
# with fixed values, every option of --help and no other, files and folders for paths.
#   completion_test.sh PATH/TO/completion-script PATH/TO/kestrium-count
set -uo pipefail
script=${1:?usage: completion_test.sh COMPLETION-SCRIPT KESTRIUM-COUNT}
program=${2:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/Answers"
touch "$work/book one.xlsx" "$work/Answers/a.csv"

# complete WORD...: the words offered when the last WORD is being completed, one a line, sorted.
complete_words() {
  bash --norc --noprofile -c '
    source "$1" || exit 1
    shift
    COMP_WORDS=(kestrium-count "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _kestrium_count
    printf "%s\n" "${COMPREPLY[@]}"' completion "$script" "$@" | grep -v '^$' | sort
}

failures=0
expect() {  # expect DESCRIPTION EXPECTED ACTUAL
  if [[ "$2" != "$3" ]]; then
    echo "FAIL: $1: expected [$(tr '\n' ' ' <<< "$2")], got [$(tr '\n' ' ' <<< "$3")]"
    failures=$((failures + 1))
  fi
}
lines() { printf '%s\n' "$@" | sort; }

# Each option that --help shows with its values ("--order desc|asc") is completed with exactly
# those; each shown with a value to type ("--threads N") with nothing, not even a file's name,
# but FILE and the stop word list (english or a file).
shown=$("$program" --help | sed -nE 's/^ +(--[a-z0-9-]+) ([^ ]+) .*/\1 \2/p')
[[ $(wc -l <<< "$shown") -gt 10 ]] || { echo "FAIL: too few options with values in --help"; exit 1; }
while read -r option value; do
  case $value in
    *"|"*) expect "$option" "$(lines ${value//|/ })" "$(complete_words "$option" '')" ;;
    FILE) expect "$option" "$(lines "$work/book one.xlsx")" "$(complete_words "$option" "$work/b")" ;;
    *) [[ $option == --edge-stopwords ]] ||
         expect "$option $value" "" "$(complete_words "$option" "$work/b")" ;;
  esac
done <<< "$shown"
# After "=", as one word, with a start typed, and after a path.
expect "--format c" "$(lines csv)" "$(complete_words --format c)"
expect "--format=" "$(lines tsv csv json)" "$(complete_words --format = '')"
expect "--format=j as one word" "$(lines --format=json)" "$(complete_words --format=j)"
expect "--order after a path" "$(lines desc asc)" "$(complete_words a.xlsx --order '')"
expect "--edge-stopwords e" "$(lines english)" "$(complete_words --edge-stopwords e)"

# Every option of --help is offered after "--", and no other.
help_options=$("$program" --help | grep -oE -- '(^|[^a-zA-Z0-9-])--[a-z][a-z0-9-]*[a-z0-9]' |
  sed 's/^[^-]*//' | sort -u)
expect "the options" "$help_options" "$(complete_words -- | sort -u)"
expect "--min" "$(lines --min --min-frequency --min-g2 --min-rows)" "$(complete_words --min)"

# Files and folders for paths and for --output; after "--" a word starting with "-" is a path.
expect "a path" "$(lines "$work/book one.xlsx")" "$(complete_words "$work/bo")"
expect "a folder" "$(lines "$work/Answers")" "$(complete_words --quiet "$work/A")"
expect "after --" "" "$(complete_words -- --form)"

if ((failures)); then
  echo "$failures completion check(s) failed"
  exit 1
fi
echo "completion: every case passed"

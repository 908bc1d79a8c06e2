#!/usr/bin/env bash
# The options of kestrium-count --help against its manual page and the README: every option of
# --help is in both, and every option the manual names is one of --help's, so that the three
# cannot drift apart. (The README also names other programs' options, as GNU parallel's: it is
# checked one way only.)
#   cli_docs_test.sh PATH/TO/kestrium-count PATH/TO/kestrium-count.1 PATH/TO/README.md
set -uo pipefail
program=${1:?usage: cli_docs_test.sh KESTRIUM-COUNT MAN-PAGE README}
man_page=${2:?}
readme=${3:?}

# The long options a text names: "--" after something that is not part of a word.
options_in() { grep -oE -- '(^|[^a-zA-Z0-9-])--[a-z][a-z0-9-]*[a-z0-9]' | sed 's/^[^-]*//' | sort -u; }

help=$("$program" --help | options_in)
# In roff an option is written \-\-name; comment lines are left out.
in_man=$(grep -v '^\.\\"' "$man_page" | sed 's/\\-/-/g' | options_in)
in_readme=$(options_in < "$readme")

failures=0
[[ $(wc -l <<< "$help") -gt 20 ]] || { echo "FAIL: too few options read from --help: $help"; exit 1; }
for option in $help; do
  grep -qxF -- "$option" <<< "$in_man" || { echo "FAIL: $option is in --help but not in the manual page"; failures=$((failures + 1)); }
  grep -qxF -- "$option" <<< "$in_readme" || { echo "FAIL: $option is in --help but not in the README"; failures=$((failures + 1)); }
done
for option in $in_man; do
  grep -qxF -- "$option" <<< "$help" || { echo "FAIL: the manual page names $option, which --help does not"; failures=$((failures + 1)); }
done
if ((failures)); then
  echo "$failures option(s) out of step"
  exit 1
fi
echo "cli docs: the $(wc -l <<< "$help") options of --help are in the manual page and the README"

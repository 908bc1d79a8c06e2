#!/usr/bin/env bash
# Each manual page renders without a warning from man (groff's warnings about unknown macros,
# bad escapes, lines that cannot be filled), and has the sections a reader looks for.
# Exits 77 (skipped) where man is not installed.
#   man_pages_test.sh PAGE...
set -uo pipefail
if ! command -v man > /dev/null; then
  echo "man is not installed: the manual pages were not rendered"
  exit 77
fi
failures=0
for page in "$@"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  if [[ -n "$warnings" ]]; then
    echo "FAIL: $page: $warnings"
    failures=$((failures + 1))
  fi
  text=$(MANWIDTH=80 man -l "$page" 2> /dev/null)
  for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -qx "$section" <<< "$text" || { echo "FAIL: $page: no $section section"; failures=$((failures + 1)); }
  done
done
((failures == 0)) || exit 1
echo "man pages: $# rendered without warnings"

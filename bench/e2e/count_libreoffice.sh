#!/usr/bin/env bash
# What a user could do with LibreOffice: convert every sheet to text, then count the text.
#   count_libreoffice.sh KESTRIUM_COUNT WORKBOOK
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
TMPDIR="$work" soffice -env:UserInstallation=file://$work/profile --headless \
  --convert-to 'csv:Text - txt - csv (StarCalc):9,34,76,1,,0,false,true,true,false,false,-1' \
  --outdir "$work/out" "$2" >/dev/null 2>&1
"$1" --quiet --lengths 2,3 "$work"/out/*.csv > /dev/null

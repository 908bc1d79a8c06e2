#!/usr/bin/env bash
# End-to-end benchmark: kestrium-count against what a user would otherwise run, on generated
# workbooks of about 1, 15 and 60 MB. Needs the benchmark build in build-bench/ (see README.md).
#
#   bench/e2e/run.sh [SIZES...]     # sizes are MB of generated text, default "2 32 130"
#
# 2, 32 and 130 MB of text make shared-string workbooks of about 1, 15 and 60 MB (the text
# compresses about 2.2 to 1); 130 MB is 1.13 M rows, which take two sheets.
#
# Prints hyperfine tables (medians) and peak memory from /usr/bin/time -v.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin="$root/build-bench/bin"
work=${BENCH_DIR:-/tmp/kestrium-bench}
mkdir -p "$work"

need() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" || sudo_apt+=("$1"); }
sudo_apt=()
for p in hyperfine python3-openpyxl libreoffice-calc-nogui unzip time; do need "$p"; done
command -v node >/dev/null && command -v npm >/dev/null || { need nodejs; need npm; }
if ((${#sudo_apt[@]})); then apt-get update -q && apt-get install -y -q --no-install-recommends "${sudo_apt[@]}"; fi
[[ -d "$here/node_modules/xlsx" ]] || (cd "$here" && npm install --no-save --silent xlsx >/dev/null)

profile="$work/lo-profile"

for size in ${@:-2 32 130}; do
  base="$work/answers-$size"
  if [[ ! -f "$base-shared.xlsx" ]]; then
    "$root/build-bench/bench/gen-text" "$size" > "$base.tsv"
    python3 "$here/make_workbooks.py" "$base.tsv" "$base"
    TMPDIR="$work" soffice -env:UserInstallation=file://$profile --headless --convert-to xls --outdir "$work" "$base-shared.xlsx" >/dev/null 2>&1 || true
    mv -f "$work/answers-$size-shared.xls" "$base.xls" 2>/dev/null || true  # xls holds 65,536 rows at most
  fi
  ls -l "$base"-*.xlsx "$base".ods "$base".xls 2>/dev/null || true
  for book in "$base-shared.xlsx" "$base-inline.xlsx"; do
    hyperfine --warmup 0 --runs 2 --export-markdown "$book.md" \
      -n inflate "unzip -p '$book' > /dev/null" \
      -n parse-only "$bin/kestrium-count --quiet --parse-only '$book'" \
      -n kestrium-count "$bin/kestrium-count --quiet --lengths 2,3 '$book' > /dev/null" \
      -n libreoffice "$here/count_libreoffice.sh $bin/kestrium-count '$book'" \
      -n openpyxl "/usr/bin/python3 $here/count_openpyxl.py '$book' > /dev/null" \
      -n sheetjs "node --max-old-space-size=16000 $here/count_sheetjs.js '$book' > /dev/null" || true
  done
  for book in "$base.ods" "$base.xls"; do
    [[ -f "$book" ]] || continue
    hyperfine --warmup 0 --runs 2 --export-markdown "$book.md" \
      -n kestrium-count "$bin/kestrium-count --quiet --lengths 2,3 '$book' > /dev/null" \
      -n libreoffice "$here/count_libreoffice.sh $bin/kestrium-count '$book'" || true
  done
  for book in "$base-shared.xlsx" "$base.ods" "$base.xls"; do
    [[ -f "$book" ]] || continue
    /usr/bin/time -v "$bin/kestrium-count" --quiet --lengths 2,3 "$book" 2>&1 >/dev/null |
      awk -v b="$(basename "$book")" '/Maximum resident/ {print b ": peak memory " $6/1024 " MB"}'
  done
done

#!/usr/bin/env bash
# Search-terms report benchmark: kestrium-count counting the phrases of a generated ad-platform
# export and adding up its columns per phrase, against the pandas recipe an analyst would run
# (search_terms_pandas.py), on the csv and on the xlsx. Needs the benchmark build in build-bench/
# (see README.md) with kestrium-count and gen-search-terms.
#
#   bench/e2e/search_terms.sh [ROWS]     # rows of the report, default 1000000
#
# Every command runs once first through /usr/bin/time -v: its peak memory, its output (kept in
# BENCH_DIR for the check at the end) and whether it runs at all. A command that fails (an option
# this kestrium-count does not know) is left out of the timing with its message. Then hyperfine
# times the rest side by side (RUNS runs each, default 2), and the sums of kestrium-count and of
# the pandas recipe are compared phrase by phrase.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin="$root/build-bench/bin"
gen="$root/build-bench/bench/gen-search-terms"
work=${BENCH_DIR:-/tmp/kestrium-bench}
rows=${1:-1000000}
runs=${RUNS:-2}
mkdir -p "$work"

need() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" || sudo_apt+=("$1"); }
sudo_apt=()
for p in hyperfine python3-pandas python3-openpyxl time; do need "$p"; done
if ((${#sudo_apt[@]})); then apt-get update -q && apt-get install -y -q --no-install-recommends "${sudo_apt[@]}"; fi
if [[ ! -x "$bin/kestrium-count" || ! -x "$gen" ]]; then
  echo "search_terms.sh: build first: cmake --build build-bench --target kestrium-count gen-search-terms" >&2
  exit 1
fi

base="$work/search-terms-$rows"
[[ -f "$base.xlsx" && -f "$base.csv" ]] || "$gen" "$base" "$rows"
ls -l "$base.csv" "$base.xlsx"

# The same phrases everywhere: lengths 1 to 3, listed when met at least twice (the default).
count="$bin/kestrium-count --quiet --lengths 1,2,3"
sums="--columns 'Search term' --sum 'Clicks,Cost,Conversions,Conv. value' --sort Cost"
# Debian's python3, where python3-pandas and python3-openpyxl are (python3 may be another one).
pandas="/usr/bin/python3 $here/search_terms_pandas.py"

for report in "$base.csv" "$base.xlsx"; do
  kind=${report##*.}
  names=(plain columns-range columns-sum "pandas-$kind")
  commands=("$count '$report'"
            "$count --columns 'Search term' --range '$report'"
            "$count $sums '$report'"
            "$pandas '$report'")
  timed=()
  for i in "${!names[@]}"; do
    out="$base-$kind-${names[i]}.tsv"
    if /usr/bin/time -v -o "$work/time.txt" sh -c "${commands[i]} > '$out' 2> '$work/stderr.txt'"; then
      awk -v n="$kind ${names[i]}" '/Elapsed \(wall clock\)/ {t = $NF} /Maximum resident/ {m = $6}
        END {printf "%s: %s, peak memory %.0f MB\n", n, t, m / 1024}' "$work/time.txt"
      timed+=(-n "${names[i]}" "${commands[i]} > /dev/null")
    else
      echo "$kind ${names[i]}: failed, left out of the timing: $(head -n 1 "$work/stderr.txt")"
      rm -f "$out"
    fi
  done
  hyperfine --warmup 0 --runs "$runs" --export-markdown "$base-$kind.md" "${timed[@]}" || true
  if [[ -f "$base-$kind-columns-sum.tsv" ]]; then
    echo "$kind: kestrium-count's sums against pandas's:"
    python3 "$here/compare_phrase_sums.py" "$base-$kind-columns-sum.tsv" "$base-$kind-pandas-$kind.tsv" || true
  fi
done

#!/usr/bin/env bash
# Hostile workbooks (tools/hostile_books.py) against rowlark-cli: for each, the file's size, the
# exit status, the first line of stderr, the seconds and the peak memory of one run compared with
# a small sound workbook. A run is stopped after LIMIT seconds and given at most 16 GiB of address
# space, so that a reader that would take the machine's memory fails instead. A report that is
# written is checked with xlsx-validate.
#
#   bench/hostile.sh [CLI] [LIMIT] [CASES...]   (defaults: build/bin/rowlark-cli, 300, all)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/bin/rowlark-cli}")
limit=${2:-300}
shift $(($# > 2 ? 2 : $#))
work=${TMPDIR:-/tmp}/rowlark-hostile
validate=../shared/tools/xlsx-validate
mkdir -p "$work/log"
[ -f "$work/good.xlsx" ] || python3 bench/tools/hostile_books.py "$work"

cases=${*:-overlap ratio1004 ratio999 shared16m xf250m font1m font100m format300 sst_limit
  sst_index_m1 sst_index_2of2 sst_index_2p32 sst_index_abc sst_index_sp0 sst_index_0p0
  sst_index_1e0 not_worksheet}

printf '%-16s %9s %4s %8s %8s  %s\n' case bytes exit seconds "peak MB" message
for c in $cases; do
  extra=()
  [ "$c" = sst_limit ] && extra=(--max-source-cells 1000)
  rm -f "$work/report.xlsx"
  rc=0
  (ulimit -v $((16 << 20)); TMPDIR="$work/log" timeout "$limit" /usr/bin/time -o "$work/time.txt" \
    -f '%e %M' "$cli" "$work/$c.xlsx" "$work/good.xlsx" -o "$work/report.xlsx" "${extra[@]}" \
    >/dev/null 2>"$work/err.txt") || rc=$?
  read -r sec kb < <(tail -1 "$work/time.txt" 2>/dev/null || echo "- 0")
  msg=$(grep -v '^Command \(exited\|terminated\)' "$work/err.txt" | head -1 | cut -c1-240 || true)
  [ "$rc" = 124 ] && msg="(stopped after $limit s)" && sec=">$limit"
  if [ -f "$work/report.xlsx" ]; then
    if "$validate" -q "$work/report.xlsx" >/dev/null 2>&1; then v=valid; else v=INVALID; fi
    msg="report $v, $(stat -c %s "$work/report.xlsx") bytes${msg:+; $msg}"
  fi
  printf '%-16s %9s %4s %8s %8s  %s\n' "$c" "$(stat -c %s "$work/$c.xlsx")" "$rc" "$sec" \
    "$((kb / 1024))" "$msg"
done

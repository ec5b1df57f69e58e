#!/usr/bin/env bash
# Whole-run benchmark: generates L and R of 20,000 x 20 and 100,000 x 20 (1% of the rows edited,
# 0.5% inserted, 0.5% deleted), runs rowlark-cli on them at 1.00 and at 0.85, and prints the
# median seconds and peak memory of each beside the floor: reading both workbooks and writing a
# report of the same size with no alignment. With libxlsxwriter, the writer benchmark's figure
# for 100,000 x 65 cells with twenty formats follows.
#
#   bench/run_bench.sh [BUILD_DIR] [REPEATS]    (defaults: build-bench, 3)
#
# BUILD_DIR is configured as an optimised build with the benchmarks when it has no build files.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
repeats=${2:-3}
work=${TMPDIR:-/tmp}/rowlark-bench
mkdir -p "$work/log"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROWLARK_TESTS=OFF \
    -DROWLARK_BENCH=ON -DROWLARK_GUI=OFF >/dev/null
fi
targets="rowlark-cli gen_workbooks floor_run"
if grep -q 'build bin/write_bench' "$build/build.ninja" 2>/dev/null; then targets="$targets write_bench"; fi
cmake --build "$build" -j 4 --target $targets >/dev/null
bin=$build/bin

# Runs a command `repeats` times; prints "median-seconds peak-MB" (the largest peak seen).
measure() {
  local times=() peak=0 out
  for _ in $(seq "$repeats"); do
    local rc=0
    TMPDIR="$work/log" /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" >/dev/null 2>&1 || rc=$?
    # 1 is rowlark-cli's answer for flagged rows, which the edited inputs always have.
    [ "$rc" -le 1 ] || { echo "failed ($rc): $*" >&2; exit 1; }
    out=$(tail -1 "$work/time.txt")
    times+=("${out% *}")
    local kb=${out#* }
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "$median $((peak / 1024))"
}

printf '%-12s %-10s %9s %9s %10s\n' "input" "run" "seconds" "peak MB" "x floor"
for rows in 20000 100000; do
  data=$work/$rows
  if [ ! -f "$data/R.xlsx" ]; then "$bin/gen_workbooks" "$rows" 20 "$data"; fi
  read -r fsec fmb < <(measure "$bin/floor_run" "$data/L.xlsx" "$data/R.xlsx" "$data/floor.xlsx")
  printf '%-12s %-10s %9s %9s %10s\n' "$rows x 20" "floor" "$fsec" "$fmb" "1.00"
  for thr in 1.00 0.85; do
    read -r sec mb < <(measure "$bin/rowlark-cli" "$data/L.xlsx" "$data/R.xlsx" \
      -p "Data:Data:$thr" -o "$data/report_$thr.xlsx")
    ratio=$(awk -v a="$sec" -v b="$fsec" 'BEGIN {printf "%.2f", a / b}')
    printf '%-12s %-10s %9s %9s %10s\n' "$rows x 20" "cli $thr" "$sec" "$mb" "$ratio"
  done
done

if [ -x "$bin/write_bench" ]; then
  echo
  echo "libxlsxwriter writing 100,000 x 65 cells with twenty formats (write_bench):"
  "$bin/write_bench" --benchmark_filter='BM_Libxlsxwriter' 2>/dev/null |
    grep -E 'median|Benchmark' || echo "(write_bench was built without libxlsxwriter)"
fi

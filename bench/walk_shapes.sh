#!/usr/bin/env bash
# The walk's costly shapes (bench/tools/walk_shapes.h) at 0.85 against 1.00: the walk alone
# (walk_shapes_bench) and whole runs of rowlark-cli on the same pairs written as workbooks. Runs
# are interleaved (every case once, then again, REPEATS times) so that a change in the machine's
# load falls on all cases alike; it prints the medians and the ratios of 0.85 to 1.00.
#
#   bench/walk_shapes.sh [BUILD_DIR] [REPEATS] [SHAPES]   (defaults: build-bench, 5,
#                                                          "unmatched replaced wide")
#
# BUILD_DIR is configured as an optimised build with the benchmarks when it has no build files.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
repeats=${2:-5}
shapes=${3:-unmatched replaced wide}
work=${TMPDIR:-/tmp}/rowlark-walk-shapes
mkdir -p "$work/log"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROWLARK_TESTS=OFF \
    -DROWLARK_BENCH=ON -DROWLARK_GUI=OFF >/dev/null
fi
cmake --build "$build" -j 8 --target rowlark-cli gen_walk_shapes walk_shapes_bench >/dev/null
bin=$build/bin

index_of() {
  case $1 in unmatched) echo 0 ;; replaced) echo 1 ;; wide) echo 2 ;; *) echo "unknown shape $1" >&2; exit 2 ;; esac
}

# Seconds of one walk, as the benchmark measures it.
walk_seconds() {
  "$bin/walk_shapes_bench" --benchmark_filter="BM_walk_shape/shape:$1/threshold:$2/" \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_walk_shape/ {printf "%.4f\n", $3 / 1000}'
}

# Seconds of one whole run.
cli_seconds() {
  local data=$work/$1 rc=0
  TMPDIR="$work/log" /usr/bin/time -o "$work/time.txt" -f '%e' "$bin/rowlark-cli" \
    "$data/L.xlsx" "$data/R.xlsx" -p "Data:Data:$2" -o "$data/report.xlsx" >/dev/null 2>&1 || rc=$?
  # 1 is rowlark-cli's answer for flagged rows, which these pairs always have.
  [ "$rc" -le 1 ] || { echo "failed ($rc): rowlark-cli on $1 at $2" >&2; exit 1; }
  tail -1 "$work/time.txt"
}

median() {
  tr ' ' '\n' | grep . | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}

for shape in $shapes; do
  [ -f "$work/$shape/R.xlsx" ] || "$bin/gen_walk_shapes" "$shape" "$work/$shape"
done

declare -A times
for run in $(seq "$repeats"); do
  for shape in $shapes; do
    i=$(index_of "$shape")
    for thr in 100 85; do
      times[walk_${shape}_$thr]+=" $(walk_seconds "$i" "$thr")"
      times[cli_${shape}_$thr]+=" $(cli_seconds "$shape" "$(awk -v t="$thr" 'BEGIN {printf "%.2f", t / 100}')")"
    done
  done
  echo "run $run of $repeats done" >&2
done

printf '%-10s %12s %12s %8s %12s %12s %8s\n' shape "walk 1.00 s" "walk 0.85 s" ratio \
  "cli 1.00 s" "cli 0.85 s" ratio
for shape in $shapes; do
  w1=$(echo "${times[walk_${shape}_100]}" | median)
  w2=$(echo "${times[walk_${shape}_85]}" | median)
  c1=$(echo "${times[cli_${shape}_100]}" | median)
  c2=$(echo "${times[cli_${shape}_85]}" | median)
  printf '%-10s %12s %12s %8s %12s %12s %8s\n' "$shape" "$w1" "$w2" \
    "$(awk -v a="$w2" -v b="$w1" 'BEGIN {printf "%.1f", a / b}')" "$c1" "$c2" \
    "$(awk -v a="$c2" -v b="$c1" 'BEGIN {printf "%.2f", a / b}')"
done
echo "(medians of $repeats interleaved runs)"

#!/usr/bin/env bash
# The walk's costly shapes (bench/tools/walk_shapes.h) at 0.85 against 1.00: the walk alone
# (walk_shapes_bench) and whole runs of rowlark-cli on the same pairs written as workbooks. Runs
# are interleaved (every case once, then again, REPEATS times) so that a change in the machine's
# load falls on all cases alike; it prints the medians, the ratios of 0.85 to 1.00 and the
# largest peak memory of the whole runs at each threshold.
#
#   bench/walk_shapes.sh [BUILD_DIR] [REPEATS] [SHAPES]   (defaults: build-bench, 5, every shape
#                                                          that gen_walk_shapes --list names)
#
# BUILD_DIR is configured as an optimised build with the benchmarks when it has no build files.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
repeats=${2:-5}
shapes=${3:-}
work=${TMPDIR:-/tmp}/rowlark-walk-shapes
mkdir -p "$work/log"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DROWLARK_TESTS=OFF \
    -DROWLARK_BENCH=ON -DROWLARK_GUI=OFF >/dev/null
fi
cmake --build "$build" -j 8 --target rowlark-cli gen_walk_shapes walk_shapes_bench >/dev/null
bin=$build/bin
mapfile -t names < <("$bin/gen_walk_shapes" --list)
[ -n "$shapes" ] || shapes="${names[*]}"

# The shape's place in the benchmark's arguments.
index_of() {
  local i
  for i in "${!names[@]}"; do [ "${names[$i]}" != "$1" ] || { echo "$i"; return; }; done
  echo "unknown shape $1" >&2
  exit 2
}

# Seconds of one walk, as the benchmark measures it.
walk_seconds() {
  "$bin/walk_shapes_bench" --benchmark_filter="BM_walk_shape/shape:$1/threshold:$2/" \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_walk_shape/ {printf "%.4f\n", $3 / 1000}'
}

# "seconds peak-KB" of one whole run.
cli_run() {
  local data=$work/$1 rc=0
  TMPDIR="$work/log" /usr/bin/time -o "$work/time.txt" -f '%e %M' "$bin/rowlark-cli" \
    "$data/L.xlsx" "$data/R.xlsx" -p "Data:Data:$2" -o "$data/report.xlsx" >/dev/null 2>&1 || rc=$?
  # 1 is rowlark-cli's answer for flagged rows, which these pairs always have.
  [ "$rc" -le 1 ] || { echo "failed ($rc): rowlark-cli on $1 at $2" >&2; exit 1; }
  tail -1 "$work/time.txt"
}

median() {
  tr ' ' '\n' | grep . | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}

most() {
  tr ' ' '\n' | grep . | sort -g | tail -1
}

for shape in $shapes; do
  [ -f "$work/$shape/R.xlsx" ] || "$bin/gen_walk_shapes" "$shape" "$work/$shape"
done

declare -A times peaks
for run in $(seq "$repeats"); do
  for shape in $shapes; do
    i=$(index_of "$shape")
    for thr in 100 85; do
      times[walk_${shape}_$thr]+=" $(walk_seconds "$i" "$thr")"
      read -r seconds kb < <(cli_run "$shape" "$(awk -v t="$thr" 'BEGIN {printf "%.2f", t / 100}')")
      times[cli_${shape}_$thr]+=" $seconds"
      peaks[${shape}_$thr]+=" $((kb / 1024))"
    done
  done
  echo "run $run of $repeats done" >&2
done

printf '%-11s %11s %11s %6s %10s %10s %6s %8s %8s\n' shape "walk 1.00 s" "walk 0.85 s" ratio \
  "cli 1.00 s" "cli 0.85 s" ratio "MB 1.00" "MB 0.85"
for shape in $shapes; do
  w1=$(echo "${times[walk_${shape}_100]}" | median)
  w2=$(echo "${times[walk_${shape}_85]}" | median)
  c1=$(echo "${times[cli_${shape}_100]}" | median)
  c2=$(echo "${times[cli_${shape}_85]}" | median)
  printf '%-11s %11s %11s %6s %10s %10s %6s %8s %8s\n' "$shape" "$w1" "$w2" \
    "$(awk -v a="$w2" -v b="$w1" 'BEGIN {printf "%.1f", a / b}')" "$c1" "$c2" \
    "$(awk -v a="$c2" -v b="$c1" 'BEGIN {printf "%.2f", a / b}')" \
    "$(echo "${peaks[${shape}_100]}" | most)" "$(echo "${peaks[${shape}_85]}" | most)"
done
echo "(medians of $repeats interleaved runs)"

#!/usr/bin/env bash
# Whole-run benchmark: generates L and R of 4,000, 20,000 and 100,000 rows x 20 columns (1% of
# the rows edited, 0.5% inserted, 0.5% deleted) and runs, interleaved REPEATS times, rowlark-cli
# at 1.00 and at 0.85 and the floor (tools/floor_run: reading both workbooks, then deflating the
# bytes of the report at level 1, with one thread and with one per core). Prints the median
# seconds of each, the peak memory of the runs with the peak in bytes per source cell (both sides
# counted), and the ratio to the parallel floor. With libxlsxwriter, the writer benchmark's
# figure for 100,000 x 65 cells with twenty formats follows. The walk's worst shapes have a
# benchmark of their own: bench/walk_shapes.sh.
#
# Where the Windows build (build-windows/bin/rowlark-cli.exe, or WINDOWS_BUILD's) and wine64 are
# there, the 100,000-row runs at 1.00 are interleaved with the same run of rowlark-cli.exe under
# Wine and with a bare start of it (--version), and two more rows compare them to the Linux run.
#
#   bench/run_bench.sh [BUILD_DIR] [REPEATS]    (defaults: build-bench, 5)
#
# BUILD_DIR is configured as an optimised build with the benchmarks when it has no build files.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
repeats=${2:-5}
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
windows_bin=${WINDOWS_BUILD:-build-windows}/bin
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
with_wine=
if [ -x "$wine64" ] && [ -f "$windows_bin/rowlark-cli.exe" ]; then with_wine=1; fi

# Runs rowlark-cli once; appends "seconds peak-KB" to the file named first.
run_cli() {
  local into=$1 rc=0
  shift
  TMPDIR="$work/log" /usr/bin/time -o "$work/time.txt" -f '%e %M' "$bin/rowlark-cli" "$@" \
    >/dev/null 2>&1 || rc=$?
  # 1 is rowlark-cli's answer for flagged rows, which the edited inputs always have.
  [ "$rc" -le 1 ] || { echo "failed ($rc): rowlark-cli $*" >&2; exit 1; }
  tail -1 "$work/time.txt" >>"$into"
}

# Runs rowlark-cli.exe under Wine once, in the Windows build's prefix; appends "seconds peak-KB".
run_wine() {
  local into=$1 rc=0
  shift
  WINEPREFIX="$(realpath "$windows_bin/../wine")" WINEDEBUG=-all \
    /usr/bin/time -o "$work/time.txt" -f '%e %M' "$wine64" "$windows_bin/rowlark-cli.exe" "$@" \
    >/dev/null 2>&1 || rc=$?
  [ "$rc" -le 1 ] || { echo "failed ($rc): wine64 rowlark-cli.exe $*" >&2; exit 1; }
  tail -1 "$work/time.txt" >>"$into"
}

# "median-seconds peak-MB" of the runs in a file (the largest peak seen).
summary() {
  sort -g "$1" | awk '{t[NR] = $1; if ($2 > p) p = $2} END {printf "%s %d\n", t[int((NR + 1) / 2)], p / 1024}'
}

printf '%-12s %-16s %9s %9s %7s %9s\n' "input" "run" "seconds" "peak MB" "B/cell" "x floor"
for rows in 4000 20000 100000; do
  data=$work/$rows
  if [ ! -f "$data/R.xlsx" ]; then "$bin/gen_workbooks" "$rows" 20 "$data"; fi
  rm -f "$data"/times.*
  for _ in $(seq "$repeats"); do
    run_cli "$data/times.cli100" "$data/L.xlsx" "$data/R.xlsx" -p "Data:Data:1.00" -o "$data/report.xlsx"
    run_cli "$data/times.cli085" "$data/L.xlsx" "$data/R.xlsx" -p "Data:Data:0.85" -o "$data/report85.xlsx"
    "$bin/floor_run" "$data/L.xlsx" "$data/R.xlsx" "$data/report.xlsx" 1 >>"$data/times.floor1"
    "$bin/floor_run" "$data/L.xlsx" "$data/R.xlsx" "$data/report.xlsx" >>"$data/times.floor"
    if [ -n "$with_wine" ] && [ "$rows" -eq 100000 ]; then
      run_wine "$data/times.wine100" "$data/L.xlsx" "$data/R.xlsx" -p "Data:Data:1.00" \
        -o "$data/report_wine.xlsx"
      run_wine "$data/times.winestart" --version
    fi
  done
  read -r floor _ < <(summary "$data/times.floor")
  row() {  # name, times file
    read -r sec mb < <(summary "$2")
    local per_cell="" shown_mb=""
    if [ "$mb" -gt 0 ]; then
      shown_mb=$mb
      per_cell=$(awk -v mb="$mb" -v rows="$rows" 'BEGIN {printf "%.0f", mb * 1048576 / (rows * 40)}')
    fi
    printf '%-12s %-16s %9s %9s %7s %9s\n' "$rows x 20" "$1" "$sec" "$shown_mb" "$per_cell" \
      "$(awk -v a="$sec" -v b="$floor" 'BEGIN {printf "%.2f", a / b}')"
  }
  row "floor, 1 deflate" "$data/times.floor1"
  row "floor" "$data/times.floor"
  row "cli 1.00" "$data/times.cli100"
  row "cli 0.85" "$data/times.cli085"
  if [ -f "$data/times.wine100" ]; then
    read -r linux _ < <(summary "$data/times.cli100")
    for run in wine100:"Wine cli 1.00" winestart:"Wine start"; do
      read -r sec mb < <(summary "$data/times.${run%%:*}")
      printf '%-12s %-16s %9s %9s %7s %9s  (x Linux cli 1.00: %s)\n' "$rows x 20" "${run#*:}" \
        "$sec" "$mb" "" "$(awk -v a="$sec" -v b="$floor" 'BEGIN {printf "%.2f", a / b}')" \
        "$(awk -v a="$sec" -v b="$linux" 'BEGIN {printf "%.2f", a / b}')"
    done
  fi
done

if [ -x "$bin/write_bench" ]; then
  echo
  echo "libxlsxwriter writing 100,000 x 65 cells with twenty formats (write_bench):"
  "$bin/write_bench" --benchmark_filter='BM_Libxlsxwriter' 2>/dev/null |
    grep -E 'median|Benchmark' || echo "(write_bench was built without libxlsxwriter)"
fi

// The alignment walk alone on the sheet pairs where it costs the most (bench/tools/walk_shapes.h),
// at 0.85 and at 1.00 side by side. One iteration is one whole walk; bench/walk_shapes.sh runs
// the cases interleaved and prints medians and ratios.
#include <benchmark/benchmark.h>

#include <iterator>
#include <map>

#include "bench/tools/walk_shapes.h"
#include "engine/align/alignment_walk.h"
#include "exec/executor.h"

namespace rowlark {
namespace {

// The threads the program's walk runs on: one per core.
executor& machine() {
  static executor threads;
  return threads;
}

struct keys {
  std::vector<std::string> l, r;
};

const keys& keys_of_shape(int index) {
  static std::map<int, keys> made;
  auto it = made.find(index);
  if (it == made.end()) {
    const auto pair = walk_shapes::generate(walk_shapes::shapes[index]);
    it =
        made.emplace(index, keys{walk_shapes::keys_of(pair.l), walk_shapes::keys_of(pair.r)}).first;
  }
  return it->second;
}

void BM_walk_shape(benchmark::State& state) {
  const keys& k = keys_of_shape(static_cast<int>(state.range(0)));
  const double threshold = static_cast<double>(state.range(1)) / 100.0;
  std::size_t rows = 0, pairs = 0;
  for (auto _ : state) {
    const auto out = alignment_walk(k.l, k.r, threshold, &machine());
    rows = out.size();
    pairs = 0;
    for (const output_row& o : out) pairs += o.left != 0 && o.right != 0;
  }
  state.SetLabel(walk_shapes::shapes[state.range(0)].name);
  state.counters["output_rows"] = static_cast<double>(rows);
  state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_walk_shape)
    ->ArgNames({"shape", "threshold"})
    ->ArgsProduct({benchmark::CreateDenseRange(
                       0, static_cast<std::int64_t>(std::size(walk_shapes::shapes)) - 1, 1),
                   {100, 85}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rowlark

BENCHMARK_MAIN();

#include "engine/work_pool.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace rowlark {
namespace {

// More tasks than one round of the pool holds, then calls in quick succession and one of none:
// every task runs exactly once and each call returns only when its tasks have run.
TEST(WorkPool, RunsEveryTaskOnce) {
  work_pool pool(4);
  std::vector<std::atomic<int>> runs(3'000'000);
  pool.run(runs.size(), [&](std::size_t i) { runs[i].fetch_add(1); });
  EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const auto& n) { return n == 1; }));

  for (int call = 0; call < 2000; ++call) {
    std::vector<int> seen(1 + call % 7, 0);
    pool.run(seen.size(), [&](std::size_t i) { seen[i] = call; });
    ASSERT_TRUE(std::all_of(seen.begin(), seen.end(), [&](int v) { return v == call; }));
  }
  pool.run(0, [](std::size_t) { FAIL(); });
}

}  // namespace
}  // namespace rowlark

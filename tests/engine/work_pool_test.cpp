#include "engine/align/search/work_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace rowlark {
namespace {

using counts = std::vector<std::atomic<int>>;

bool all_ran(const counts& runs) {
  return std::all_of(runs.begin(), runs.end(), [](const auto& n) { return n.load() >= 1; });
}

// Calls in quick succession, of many tasks and of few: each returns once all its tasks have run.
TEST(WorkPool, EveryTaskRunsBeforeTheCallReturns) {
  executor threads(4);
  work_pool pool(threads);
  for (int call = 0; call < 3000; ++call) {
    auto runs = std::make_shared<counts>(call % 3 == 0 ? 5000 : 1 + call % 9);
    pool.run(runs->size(), [runs](std::size_t i) { (*runs)[i].fetch_add(1); });
    ASSERT_TRUE(all_ran(*runs)) << "call " << call;
  }
  pool.run(0, [](std::size_t) { FAIL(); });
}

// Every task a thread of the pool takes stays stopped until the call has returned: the caller
// does those tasks again itself rather than wait for them. The caller holds back its own tasks
// until the pool's threads have taken some.
TEST(WorkPool, CallerDoesAgainTheTasksOfAStoppedThread) {
  executor threads(3);
  work_pool pool(threads);
  auto taken = std::make_shared<std::atomic<int>>(0);
  for (int call = 0; call < 20; ++call) {
    auto runs = std::make_shared<counts>(64);
    auto go_on = std::make_shared<std::atomic<bool>>(false);
    const auto caller = std::this_thread::get_id();
    const int taken_before = taken->load();
    pool.run(runs->size(), [=](std::size_t i) {
      // The caller waits for a thread of the pool to take a task (a second at most): a sleep of
      // 100 us is none at all on some systems (Windows under Wine), where the caller then did
      // every task before a thread of the pool woke up.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      if (std::this_thread::get_id() == caller)
        while (taken->load() == taken_before && std::chrono::steady_clock::now() < give_up)
          std::this_thread::sleep_for(std::chrono::microseconds(100));
      else
        for (taken->fetch_add(1); !go_on->load();)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      (*runs)[i].fetch_add(1);
    });
    ASSERT_TRUE(all_ran(*runs)) << "call " << call;
    go_on->store(true);
  }
  EXPECT_GT(taken->load(), 0);
}

// A task that fails wherever it runs fails the call, and the pool serves later calls.
TEST(WorkPool, AFailingTaskFailsTheCall) {
  executor threads(4);
  work_pool pool(threads);
  EXPECT_THROW(pool.run(200,
                        [](std::size_t i) {
                          if (i == 150) throw std::runtime_error("task 150");
                        }),
               std::runtime_error);
  auto runs = std::make_shared<counts>(100);
  pool.run(runs->size(), [runs](std::size_t i) { (*runs)[i].fetch_add(1); });
  EXPECT_TRUE(all_ran(*runs));
}

}  // namespace
}  // namespace rowlark

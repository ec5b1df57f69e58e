#include "exec/executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace rowlark {
namespace {

// Counts the tasks running at once, as the stages nest them: the reading of L and R, each of
// which waits for pieces of its own, some of which wait for smaller tasks again.
struct busy_count {
  std::atomic<int> now{0}, most{0};
  std::mutex mutex;
  std::set<std::thread::id> threads;

  void work() {
    const int n = now.fetch_add(1) + 1;
    for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
    }
    {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    now.fetch_sub(1);
  }
};

// Nested waits at every budget, one included: each finishes, no more tasks run at once than the
// budget, and no more threads than the budget ever run one.
TEST(Executor, NestedWaitsFinishWithinTheBudget) {
  for (unsigned budget : {1u, 2u, 3u, 8u}) {
    executor threads(budget);
    busy_count busy;
    std::atomic<int> leaves{0};
    threads.for_each(2, [&](std::size_t) {
      threads.for_each(6, [&](std::size_t) {
        busy.work();
        threads.for_each(5, [&](std::size_t) {
          busy.work();
          leaves.fetch_add(1);
        });
      });
    });
    EXPECT_EQ(leaves.load(), 2 * 6 * 5) << "budget " << budget;
    EXPECT_LE(busy.most.load(), static_cast<int>(budget)) << "budget " << budget;
    EXPECT_LE(busy.threads.size(), budget) << "budget " << budget;
  }
}

// A budget of N gives N threads at once: each task holds its thread until all have started (or
// ten seconds have passed), so the caller alone could never start the second.
TEST(Executor, ABudgetRunsThatManyTasksAtOnce) {
  for (unsigned budget : {2u, 3u, 8u}) {
    executor threads(budget);
    std::atomic<unsigned> started{0};
    std::atomic<bool> all_met{true};
    threads.for_each(budget, [&](std::size_t) {
      started.fetch_add(1);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (started.load() < budget)
        if (std::chrono::steady_clock::now() > deadline) {
          all_met = false;
          break;
        }
    });
    EXPECT_TRUE(all_met.load()) << "budget " << budget << ": only " << started.load()
                                << " tasks ran at once";
  }
}

// Posted tasks that a waiter waits for run even when no worker is free: the waiter runs them.
TEST(Executor, AWaiterRunsWhatItWaitsFor) {
  executor threads(1);
  std::atomic<int> done{0};
  for (int i = 0; i < 100; ++i) threads.post([&] { done.fetch_add(1); });
  threads.wait_until([&] { return done.load() == 100; });
  EXPECT_EQ(done.load(), 100);
}

// The first failure leaves for_each once every index has run; later calls work as ever.
TEST(Executor, AFailingIndexFailsTheCallAfterAllHaveRun) {
  executor threads(4);
  std::vector<std::atomic<int>> runs(500);
  EXPECT_THROW(threads.for_each(runs.size(),
                                [&](std::size_t i) {
                                  runs[i].fetch_add(1);
                                  if (i % 100 == 7) throw std::runtime_error("index");
                                }),
               std::runtime_error);
  EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const auto& n) { return n.load() == 1; }));
  std::atomic<int> later{0};
  threads.for_each(50, [&](std::size_t) { later.fetch_add(1); });
  EXPECT_EQ(later.load(), 50);
}

// Workers that cannot be started (none, or the first few only) leave the run with fewer threads:
// nested waits still finish, each index runs once, and no more workers start after the refusal.
TEST(Executor, AWorkerThatCannotStartLeavesTheRunWithFewerThreads) {
  for (int starts : {0, 1, 3}) {
    int tried = 0;
    executor threads(8, [&](std::function<void()> body) {
      if (++tried > starts)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(body));
    });
    std::vector<std::atomic<int>> runs(2 * 6 * 50);
    threads.for_each(2, [&](std::size_t a) {
      threads.for_each(6, [&](std::size_t b) {
        threads.for_each(50, [&](std::size_t c) { runs[(a * 6 + b) * 50 + c].fetch_add(1); });
      });
    });
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const auto& n) { return n.load() == 1; }))
        << starts << " started";
    EXPECT_EQ(threads.workers(), static_cast<std::size_t>(starts));
    EXPECT_EQ(tried, starts + 1);
  }
}

}  // namespace
}  // namespace rowlark

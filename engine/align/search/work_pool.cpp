#include "engine/align/search/work_pool.h"
#include "engine/align/tuning.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace rowlark {

struct work_pool::round {
  round(std::size_t n, std::function<void(std::size_t)> t)
      : task(std::move(t)), count(n), done(std::make_unique<std::atomic<bool>[]>(n)), left(n) {}

  void finish(std::size_t i) {
    if (!done[i].exchange(true, std::memory_order_acq_rel))
      left.fetch_sub(1, std::memory_order_acq_rel);
  }

  const std::function<void(std::size_t)> task;
  const std::size_t count;
  std::atomic<std::size_t> next{0};
  std::unique_ptr<std::atomic<bool>[]> done;
  std::atomic<std::size_t> left;
};

namespace {

// True once done() holds, false if it did not within the time.
template <class Done>
bool spin_until(Done done, std::chrono::microseconds time) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + time;
  for (unsigned k = 1;; ++k) {
    if (done()) return true;
    spin_pause();
    if (k % 32 == 0 && clock::now() > until) return false;
  }
}

}  // namespace

work_pool::~work_pool() {
  threads_.wait_until([this] { return helpers_.load(std::memory_order_acquire) == 0; });
}

void work_pool::run(std::size_t count, std::function<void(std::size_t)> task) {
  if (count == 0) return;
  auto r = std::make_shared<round>(count, std::move(task));
  const auto helpers = std::min<std::size_t>(count - 1, size() - 1);
  threads_.post(
      helpers_,
      [this, r] {
        take_tasks(*r, false);
        helpers_.fetch_sub(1, std::memory_order_release);
      },
      static_cast<unsigned>(helpers));
  take_tasks(*r, true);
  // The tasks still running are given the time a task takes, then done here again.
  const auto all_done = [&] { return r->left.load(std::memory_order_acquire) == 0; };
  if (!spin_until(all_done, std::chrono::microseconds(tuning::wait_for_tasks_us)))
    for (std::size_t i = 0; i < count; ++i)
      if (!r->done[i].load(std::memory_order_acquire)) {
        r->task(i);
        r->finish(i);
      }
}

// A task that fails in a thread of the pool is left undone, so that the caller does it again and
// its failure reaches the caller.
void work_pool::take_tasks(round& r, bool caller) {
  for (;;) {
    const std::size_t i = r.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= r.count) return;
    if (caller) {
      r.task(i);
    } else {
      try {
        r.task(i);
      } catch (...) {
        continue;
      }
    }
    r.finish(i);
  }
}

}  // namespace rowlark

#include "engine/work_pool.h"

#include <chrono>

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

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// True once done() holds, false if it did not within the time.
template <class Done>
bool spin_until(Done done, std::chrono::microseconds time) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + time;
  for (unsigned k = 1;; ++k) {
    if (done()) return true;
    pause();
    if (k % 32 == 0 && clock::now() > until) return false;
  }
}

}  // namespace

work_pool::work_pool(unsigned threads) {
  for (unsigned k = 1; k < threads; ++k) workers_.emplace_back([this] { serve(); });
}

work_pool::~work_pool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void work_pool::run(std::size_t count, std::function<void(std::size_t)> task) {
  if (count == 0) return;
  auto r = std::make_shared<round>(count, std::move(task));
  {
    std::lock_guard<std::shared_mutex> lock(current_mutex_);
    current_ = r;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rounds_.fetch_add(1, std::memory_order_release);
    if (sleeping_ > 0) wake_.notify_all();
  }
  take_tasks(*r, true);
  // The tasks still running are given the time a task takes, then done here again.
  const auto all_done = [&] { return r->left.load(std::memory_order_acquire) == 0; };
  if (!spin_until(all_done, std::chrono::microseconds(20)))
    for (std::size_t i = 0; i < count; ++i)
      if (!r->done[i].load(std::memory_order_acquire)) {
        r->task(i);
        r->finish(i);
      }
  std::lock_guard<std::shared_mutex> lock(current_mutex_);
  if (current_ == r) current_.reset();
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

void work_pool::serve() {
  std::uint64_t seen = 0;
  const auto called = [&] { return rounds_.load(std::memory_order_acquire) != seen; };
  for (;;) {
    if (!spin_until(called, std::chrono::microseconds(200))) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++sleeping_;
      wake_.wait(lock, [&] { return stop_ || called(); });
      --sleeping_;
      if (stop_) return;
    }
    seen = rounds_.load(std::memory_order_acquire);
    std::shared_ptr<round> r;
    {
      std::shared_lock<std::shared_mutex> lock(current_mutex_);
      r = current_;
    }
    if (r) take_tasks(*r, false);
  }
}

}  // namespace rowlark

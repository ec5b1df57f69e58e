#include "engine/work_pool.h"

#include <algorithm>
#include <chrono>

namespace rowlark {

namespace {

constexpr unsigned field_bits = 20;  // tasks per round, and next task
constexpr std::uint64_t field = (std::uint64_t{1} << field_bits) - 1;

std::uint64_t round_of(std::uint64_t c) {
  return c >> (2 * field_bits);
}
std::size_t count_of(std::uint64_t c) {
  return static_cast<std::size_t>((c >> field_bits) & field);
}
std::size_t next_of(std::uint64_t c) {
  return static_cast<std::size_t>(c & field);
}

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// True once done() holds, false if it did not within the spin time.
template <class Done>
bool spin_until(Done done) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + std::chrono::microseconds(100);
  for (unsigned k = 1;; ++k) {
    if (done()) return true;
    pause();
    if (k % 64 == 0 && clock::now() > until) return false;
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

void work_pool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  task_ = &task;
  for (std::size_t first = 0; first < count; first += field)
    run_round(first, std::min<std::size_t>(field, count - first));
}

void work_pool::run_round(std::size_t first, std::size_t count) {
  first_ = first;
  done_.store(0, std::memory_order_relaxed);
  const std::uint64_t round = round_of(cursor_.load(std::memory_order_relaxed)) + 1;
  cursor_.store((round << (2 * field_bits)) | (std::uint64_t{count} << field_bits),
                std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sleeping_ > 0) wake_.notify_all();
  }
  take_tasks();
  const auto all_done = [&] { return done_.load(std::memory_order_acquire) == count; };
  if (spin_until(all_done)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, all_done);
}

void work_pool::take_tasks() {
  std::uint64_t c = cursor_.load(std::memory_order_acquire);
  while (next_of(c) < count_of(c)) {
    if (!cursor_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) continue;
    (*task_)(first_ + next_of(c));
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_of(c)) {
      std::lock_guard<std::mutex> lock(mutex_);
      idle_.notify_one();
    }
    c = cursor_.load(std::memory_order_acquire);
  }
}

void work_pool::serve() {
  const auto has_work = [this] {
    const std::uint64_t c = cursor_.load(std::memory_order_acquire);
    return next_of(c) < count_of(c);
  };
  for (;;) {
    if (!spin_until(has_work)) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++sleeping_;
      wake_.wait(lock, [&] { return stop_ || has_work(); });
      --sleeping_;
      if (stop_) return;
    }
    take_tasks();
  }
}

}  // namespace rowlark

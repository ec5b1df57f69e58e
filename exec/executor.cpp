#include "exec/executor.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "diag/dlog.h"

namespace rowlark {

namespace {

// A task that throws breaks the contract of post(): the failure would be lost, so it ends the
// program where it happened instead.
void run_task(const std::function<void()>& task) noexcept {
  task();
}

// The time an idle worker looks for work before it sleeps: stages post their tasks in bursts a
// few microseconds apart, and waking a sleeping thread takes longer than that.
constexpr std::chrono::microseconds idle_spin{200};

// The record of a worker that could not be started, if the memory for it can be had: a system out
// of threads is often out of memory too, and the run goes on either way.
void log_refused(const char* why, std::size_t running, unsigned budget) noexcept {
  try {
    dlog("e, cannot start a thread (" + std::string(why) + "); going on with " +
         std::to_string(running) + " of " + std::to_string(budget));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

unsigned default_thread_budget() {
  return std::max(1u, std::thread::hardware_concurrency());
}

executor::executor(unsigned threads)
    : executor(threads, [](std::function<void()> body) { return std::thread(std::move(body)); }) {}

executor::executor(unsigned threads, thread_starter start)
    : threads_(std::max(1u, threads)), start_(std::move(start)) {}

executor::~executor() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  posted_.notify_all();
  for (std::thread& t : workers_) t.join();
  std::unique_lock lock(mutex_);
  while (run_one(lock)) {
  }
}

std::size_t executor::workers() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

// A budget that no stage uses costs no threads. The first worker that cannot be started ends the
// trying: the next would fail the same way, and the run does without.
void executor::start_workers() {
  while (!refused_ && workers_.size() + 1 < threads_) {
    try {
      workers_.reserve(threads_ - 1);
      workers_.push_back(start_([this] { serve(); }));
    } catch (const std::exception& e) {
      refused_ = true;
      log_refused(e.what(), workers_.size() + 1, threads_);
    }
  }
}

void executor::post(std::atomic<std::size_t>& pending, std::function<void()> task,
                    unsigned copies) noexcept {
  pending.fetch_add(copies, std::memory_order_relaxed);
  post(std::move(task), copies);
}

void executor::post(std::function<void()> task, unsigned copies) noexcept {
  if (copies == 0) return;
  std::unique_lock lock(mutex_);
  start_workers();
  std::shared_ptr<const std::function<void()>> shared;
  try {
    shared = std::make_shared<const std::function<void()>>(std::move(task));
    queue_.push_back({shared, copies});
  } catch (const std::bad_alloc&) {
    lock.unlock();
    const std::function<void()>& here = shared ? *shared : task;
    for (unsigned k = 0; k < copies; ++k) run_task(here);
    return;
  }
  queued_.fetch_add(copies, std::memory_order_release);
  if (sleeping_ > 0) {
    if (copies == 1)
      posted_.notify_one();
    else
      posted_.notify_all();
  }
  if (waiting_ > 0) ended_.notify_all();
}

// Takes one queued task and runs it without the lock; false when none is queued.
bool executor::run_one(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) return false;
  entry& front = queue_.front();
  std::shared_ptr<const std::function<void()>> task = front.task;
  if (--front.copies == 0) queue_.pop_front();
  queued_.fetch_sub(1, std::memory_order_relaxed);
  lock.unlock();
  run_task(*task);
  task.reset();  // what the task holds goes before the waiters look
  lock.lock();
  if (waiting_ > 0) ended_.notify_all();
  return true;
}

void executor::wait_until(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  while (!done())
    if (!run_one(lock)) ended_.wait(lock);
  --waiting_;
}

void executor::serve() {
  const auto work_queued = [&] { return queued_.load(std::memory_order_acquire) > 0; };
  std::unique_lock lock(mutex_);
  for (;;) {
    if (run_one(lock)) continue;
    if (stop_) return;
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + idle_spin;
    for (unsigned k = 1; !work_queued(); ++k) {
      spin_pause();
      if (k % 32 == 0 && std::chrono::steady_clock::now() > until) break;
    }
    lock.lock();
    if (!queue_.empty()) continue;
    ++sleeping_;
    posted_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    --sleeping_;
  }
}

void executor::for_each(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  struct shared_state {
    std::atomic<std::size_t> next{1}, left;
    std::mutex mutex;
    std::exception_ptr failure;  // the first, under mutex
  };
  auto state = std::make_shared<shared_state>();
  state->left.store(count, std::memory_order_relaxed);
  const auto take = [state, count, &task](std::size_t i) {
    for (;; i = state->next.fetch_add(1, std::memory_order_relaxed)) {
      if (i >= count) return;
      try {
        task(i);
      } catch (...) {
        std::lock_guard lock(state->mutex);
        if (!state->failure) state->failure = std::current_exception();
      }
      state->left.fetch_sub(1, std::memory_order_acq_rel);
    }
  };
  const auto helpers = std::min<std::size_t>(count - 1, threads_ - 1);
  // A helper that starts after the call has returned finds no index left and touches nothing else.
  post(
      [take, state, count] {
        const std::size_t i = state->next.fetch_add(1, std::memory_order_relaxed);
        if (i < count) take(i);
      },
      static_cast<unsigned>(helpers));
  take(0);
  wait_until([&] { return state->left.load(std::memory_order_acquire) == 0; });
  if (state->failure) std::rethrow_exception(state->failure);
}

}  // namespace rowlark

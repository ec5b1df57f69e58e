// Threads that share out the tasks of one call at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace rowlark {

// The threads are made once and wait between calls, first spinning for a moment, since calls
// often follow one another closely, then asleep. The caller takes tasks too, and it never waits
// long for another thread: on a busy machine a thread may be stopped for milliseconds in the
// middle of a task, so the caller does such a task again itself and returns. A task may therefore
// run more than once, and after run() has returned: it must have the same effect however often
// it runs, and own or share whatever it uses.
class work_pool {
 public:
  explicit work_pool(unsigned threads);  // in all, the caller's included
  ~work_pool();
  work_pool(const work_pool&) = delete;
  work_pool& operator=(const work_pool&) = delete;

  unsigned size() const { return static_cast<unsigned>(workers_.size()) + 1; }
  // Calls task(i) for every i in [0, count), taken in increasing order, and returns when each
  // has returned at least once. A task that throws in another thread is done again here, where
  // its exception leaves run().
  void run(std::size_t count, std::function<void(std::size_t)> task);

 private:
  struct round;
  static void take_tasks(round& r, bool caller);
  void serve();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Every thread reads the call at its start: a shared lock, so that they do not queue on it.
  std::shared_mutex current_mutex_;
  std::shared_ptr<round> current_;  // under current_mutex_
  int sleeping_ = 0;                // under mutex_
  bool stop_ = false;               // under mutex_
  std::atomic<std::uint64_t> rounds_{0};
};

}  // namespace rowlark

// The tasks of one call shared out among threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "exec/executor.h"

namespace rowlark {

// The tasks of one call are shared out among the run's threads (exec/executor.h) and the caller,
// which takes tasks too and never waits long for another thread: on a busy machine a thread may
// be stopped for milliseconds in the middle of a task, so the caller does such a task again
// itself and returns. A task may therefore run more than once, and after run() has returned: it
// must have the same effect however often it runs, and own or share whatever it uses.
class work_pool {
 public:
  explicit work_pool(executor& threads) : threads_(threads) {}
  // Waits for the tasks other threads still run, so that what they use may go after it.
  ~work_pool();
  work_pool(const work_pool&) = delete;
  work_pool& operator=(const work_pool&) = delete;

  unsigned size() const { return threads_.threads(); }  // in all, the caller's included
  // Calls task(i) for every i in [0, count), taken in increasing order, and returns when each
  // has returned at least once. A task that throws in another thread is done again here, where
  // its exception leaves run().
  void run(std::size_t count, std::function<void(std::size_t)> task);

 private:
  struct round;
  static void take_tasks(round& r, bool caller);

  executor& threads_;
  std::atomic<std::size_t> helpers_{0};  // helpers posted that have not ended
};

}  // namespace rowlark

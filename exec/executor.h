// The threads of one run, shared by every stage that works on threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rowlark {

// One turn of a spin-wait: the processor's pause hint, where there is one.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// The threads a run may keep busy when nothing says otherwise: one per hardware thread.
unsigned default_thread_budget();

// A run's budget of `threads` busy threads: the thread that makes the executor is one of them and
// the executor starts the others as workers with the first task posted, and keeps them until it
// ends. Stages post tasks
// and wait for them in wait_until(), which runs queued tasks on the waiting thread meanwhile, so a
// task never waits for a thread that no one will lend, even with a budget of one. Busy threads are
// then at most the workers and the threads that wait (the run's own), since no stage starts
// threads of its own. Idle workers spin for a moment before they sleep: stages post in bursts.
//
// A worker that cannot be started (the system is out of threads or of address space) is logged
// and the executor goes on with the workers it has, none at the least: the threads that wait run
// what is queued, so every task still runs and nothing waits for a thread that never came.
class executor {
 public:
  // Starts a thread that runs `body`; throws (std::system_error, std::bad_alloc) when it cannot.
  using thread_starter = std::function<std::thread(std::function<void()> body)>;

  explicit executor(unsigned threads = default_thread_budget());  // at least 1
  // With threads started by `start` instead of std::thread's constructor.
  executor(unsigned threads, thread_starter start);
  ~executor();  // runs what is still queued, then stops the workers
  executor(const executor&) = delete;
  executor& operator=(const executor&) = delete;

  unsigned threads() const { return threads_; }

  // Queues `copies` runs of `task`; each is taken by one thread. A task must not throw: it keeps
  // its failure for the thread that waits for it. Never throws: a task that cannot be queued (no
  // memory for its entry) runs here at once, so that what a caller counts as posted always runs.
  void post(std::function<void()> task, unsigned copies = 1) noexcept;
  // The same for a stage that counts its tasks in `pending`, each run counting itself off as it
  // ends, and waits when it ends for the count to reach zero. Counted here, once the task is
  // made, so that nothing the stage counts can fail to run.
  void post(std::atomic<std::size_t>& pending, std::function<void()> task,
            unsigned copies = 1) noexcept;
  // The workers started so far.
  std::size_t workers() const;
  // Runs queued tasks here until done() holds. done() is checked whenever a task ends, here or
  // on a worker; it must not throw.
  void wait_until(const std::function<bool()>& done);
  // Calls task(i) for every i in [0, count), the first here, and returns when each has returned;
  // the first exception a task threw then leaves here.
  void for_each(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  struct entry {
    std::shared_ptr<const std::function<void()>> task;
    unsigned copies = 0;
  };
  bool run_one(std::unique_lock<std::mutex>& lock);
  void serve();
  void start_workers();  // under mutex_

  const unsigned threads_;
  const thread_starter start_;
  mutable std::mutex mutex_;
  std::condition_variable posted_, ended_;  // a task queued; a task ended
  std::deque<entry> queue_;                 // under mutex_
  int sleeping_ = 0, waiting_ = 0;          // under mutex_: workers asleep, threads in wait_until
  bool stop_ = false;                       // under mutex_
  bool refused_ = false;                    // under mutex_: a worker could not be started
  std::atomic<std::size_t> queued_{0};      // copies queued, read without the lock when spinning
  std::vector<std::thread> workers_;        // under mutex_
};

}  // namespace rowlark

// Threads that share out the tasks of one call at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rowlark {

// The threads are made once and wait between calls, first spinning for a moment, since calls
// often follow one another closely, then asleep. The calling thread takes tasks too and waits
// only for tasks, never for a thread that has not woken up yet, so a busy machine slows a call
// down only as much as it takes threads away.
class work_pool {
 public:
  explicit work_pool(unsigned threads);  // in all, the caller's included
  ~work_pool();
  work_pool(const work_pool&) = delete;
  work_pool& operator=(const work_pool&) = delete;

  unsigned size() const { return static_cast<unsigned>(workers_.size()) + 1; }
  // Calls task(i) for every i in [0, count), taken in increasing order, and returns when all
  // calls have returned.
  void run(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  void run_round(std::size_t first, std::size_t count);
  void take_tasks();
  void serve();

  std::vector<std::thread> workers_;
  // The round, its number of tasks and the next task to take, in one word, so that a thread
  // takes a task of the round it saw or none.
  std::atomic<std::uint64_t> cursor_{0};
  std::atomic<std::size_t> done_{0};
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t first_ = 0;  // the round's task 0 is task_(first_)
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  int sleeping_ = 0;  // under mutex_
  bool stop_ = false;
};

}  // namespace rowlark

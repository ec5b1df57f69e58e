// The running job's latest progress, handed from the threads of the comparison to the window's
// ticks: the comparison never waits for the window, and the window shows only the latest.
#pragma once

#include <mutex>
#include <optional>

#include "engine/progress.h"

namespace rowlark {

class progress_slot {
 public:
  // From any thread; replaces what was not taken yet.
  void put(const progress& p) {
    std::lock_guard lock(mu_);
    latest_ = p;
  }
  // What was put since the last take, if anything.
  std::optional<progress> take() {
    std::lock_guard lock(mu_);
    std::optional<progress> out;
    out.swap(latest_);
    return out;
  }

 private:
  std::mutex mu_;
  std::optional<progress> latest_;
};

}  // namespace rowlark

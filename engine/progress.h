// What a run tells its caller while it works, and how the caller stops it.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace rowlark {

enum class run_step { reading_left, reading_right, comparing, writing };

struct progress {
  run_step step = run_step::reading_left;
  int pair = 0;           // while comparing: the pair's place, 1 ... pairs
  int pairs = 0;          // the pairs to compare
  double fraction = 0.0;  // of the step (rows of the pair, parts of the report), 0 ... 1
};

using progress_callback = std::function<void(const progress&)>;

// Thrown inside a run when its caller asked it to stop; the run ends without writing anything.
class run_cancelled : public std::runtime_error {
 public:
  run_cancelled() : std::runtime_error("the comparison was cancelled") {}
};

}  // namespace rowlark

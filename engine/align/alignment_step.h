// One step of the alignment walk, probe by probe as the walk defines it: the plain reference that
// the walk's fast search is tested against.
#pragma once

#include <string>
#include <vector>

namespace rowlark {

class similarity_measure;

// Where the walk stands: 0-based positions in the L and R key lists, and the direction flag
// (0: the next probe after (p, q) moves along R; 1: along L).
struct walk_position {
  int left = 0;
  int right = 0;
  int direction = 0;
};

struct step_result {
  int left;       // position in L, or -1
  int right;      // position in R, or -1
  int direction;  // the direction flag for the next step
};

// One step at `at` over both key lists (trimmed here, so they may come trimmed or as row_key
// built them), each pair of keys that are not identical asked of the measure. The walk reaches
// the same results faster; this is its definition.
step_result alignment_step(const std::vector<std::string>& left,
                           const std::vector<std::string>& right, walk_position at,
                           const similarity_measure& measure);
// The same with the ratio at the threshold.
step_result alignment_step(const std::vector<std::string>& left,
                           const std::vector<std::string>& right, walk_position at,
                           double threshold);

}  // namespace rowlark

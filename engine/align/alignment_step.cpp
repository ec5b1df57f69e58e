/*
 * Probes outward from the current pair, one key against ever later keys of the other list by
 * turns, until identical keys or the end of a list, then decides which row goes out alone or
 * whether both pair up.
 */
#include "engine/align/alignment_step.h"

#include <string_view>

#include "engine/align/measure/measure.h"
#include "engine/text/utf8.h"
#include "engine/text/whitespace.h"

namespace rowlark {

step_result alignment_step(const std::vector<std::string>& left,
                           const std::vector<std::string>& right, walk_position at,
                           const similarity_measure& measure) {
  const int p = at.left, q = at.right;
  const int max1 = static_cast<int>(left.size()), max2 = static_cast<int>(right.size());
  if (p >= max1 && q >= max2) return {-1, -1, at.direction};
  if (p >= max1) return {-1, q, at.direction};
  if (q >= max2) return {p, -1, at.direction};
  int i = p, j = q, f = at.direction;
  int hit_i = -1, hit_j = -1;
  while (i < max1 && j < max2) {
    // From (2, 5) with flag 0 the probes run (2, 5), (2, 6), (3, 5), (2, 7), (4, 5).
    const int li = f == 0 ? i : p, rj = f == 0 ? q : j;
    const std::string_view a = trim_trailing_whitespace(left[li]);
    const std::string_view b = trim_trailing_whitespace(right[rj]);
    if (a == b) {
      hit_i = li;
      hit_j = rj;
      break;
    }
    // The first similar pair is kept, but the search goes on: an identical pair further out still
    // replaces it.
    if (hit_i < 0 && measure.similar(to_u32(a), to_u32(b))) {
      hit_i = li;
      hit_j = rj;
    }
    if (f == 0) {
      ++j;
      f = 1;
    } else {
      ++i;
      f = 0;
    }
  }
  if (hit_i < 0) return p >= q ? step_result{p, -1, f} : step_result{-1, q, f};
  if (hit_i == p && hit_j == q) return {p, q, f};
  // The left key matched further down R, so row q goes out alone and p stays for a later step.
  if (hit_i == p) return {-1, q, f};
  return {p, -1, f};
}

step_result alignment_step(const std::vector<std::string>& left,
                           const std::vector<std::string>& right, walk_position at,
                           double threshold) {
  return alignment_step(left, right, at, ratio_measure(threshold));
}

}  // namespace rowlark

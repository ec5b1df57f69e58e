/*
 * Turns each sheet row into one text key and decides, step by step, which rows of two key lists go
 * out together. The sheet's extent bounds both the rows and the columns of its keys. A step keeps
 * no state, so its caller carries the positions and the direction flag on to the next.
 */
#include "engine/alignment.h"

#include <algorithm>
#include <span>

#include "engine/shared.h"

namespace rowlark {

std::pair<int, int> gmax(const worksheet* ws) {
  if (!ws) return {0, 0};
  return {ws->max_row(), ws->max_col()};
}

std::string gt(const worksheet* ws, int row, int cmax) {
  std::string key;
  if (!ws) return key;
  std::span<const cell> cells;
  if (row >= 1 && static_cast<std::size_t>(row) <= ws->rows().size())
    cells = ws->rows()[row - 1].cells;
  const bool selecting = !diffstr.empty();
  // One forward pass, so the cells must be in ascending column order. A missing or empty cell adds
  // a space: with no column selection, "a" in column 1 and "c" in column 3 give "a c " for cmax 4.
  auto next = cells.begin();
  for (int c = 1; c <= cmax; ++c) {
    // The binary search needs diffcols sorted in ascending order.
    if (selecting && !std::binary_search(diffcols.begin(), diffcols.end(), long{c})) continue;
    while (next != cells.end() && next->col < c) ++next;
    if (next == cells.end() || next->col != c || is_empty(next->value)) {
      key += ' ';
    } else if (const auto* text = std::get_if<std::string>(&next->value)) {
      key += *text;
    } else {
      key += value_text(next->value);
    }
  }
  return key;
}

std::vector<std::string> row_keys(const worksheet* ws) {
  const auto [rows, cols] = gmax(ws);
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(rows));
  for (int r = 1; r <= rows; ++r) keys.push_back(gt(ws, r, cols));
  return keys;
}

// The step as the walk defines it, probe by probe. Keys are trimmed here, so callers may pass them
// trimmed or as gt built them. alignment_walk reaches the same results through an index.
alg_result alg(const std::vector<std::string>& l1, const std::vector<std::string>& l2, int idx1,
               int idx2, int max1, int max2, int flg, double threshold) {
  const int p = idx1, q = idx2;
  if (p >= max1 && q >= max2) return {-1, -1, flg};
  if (p >= max1) return {-1, q, flg};
  if (q >= max2) return {p, -1, flg};
  // From flg 0 the probes are (p, q), (p, q + 1), (p + 1, q), (p, q + 2) and so on; from flg 1, p
  // + 1 comes before q + 1.
  int i = p, j = q, f = flg;
  int hit_i = -1, hit_j = -1;
  while (i < max1 && j < max2) {
    const int li = f == 0 ? i : p, rj = f == 0 ? q : j;
    const std::string_view a = trim_trailing_whitespace(l1[li]);
    const std::string_view b = trim_trailing_whitespace(l2[rj]);
    if (a == b) {
      hit_i = li;
      hit_j = rj;
      break;
    }
    // Only the first similar pair is kept, and the search goes on because an identical pair
    // further out replaces it.
    if (hit_i < 0 && is_similar(a, b, threshold)) {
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
  if (hit_i < 0) return p >= q ? alg_result{p, -1, f} : alg_result{-1, q, f};
  if (hit_i == p && hit_j == q) return {p, q, f};
  // A hit at (p, q + 2) sends row q out alone, and p waits for a later step.
  if (hit_i == p) return {-1, q, f};
  return {p, -1, f};
}

}  // namespace rowlark

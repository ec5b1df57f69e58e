/*
 * Aligns the rows of two sheets and then tells, for one aligned row at a time, what differs.
 * Alignment builds the keys of both sheets, walks them and counts the outcome, keeping only the
 * row pairs and pointers to the sheets, so the sheets must outlive the result. The differences are
 * read from the cells again when a row is asked for.
 */
#include "engine/comparison_result.h"

#include <algorithm>

#include "engine/align/measure/alignment_ratio.h"
#include "engine/constants.h"
#include "engine/row_keys.h"
#include "engine/text/whitespace.h"
#include "engine/value_text.h"
#include "exec/executor.h"

namespace rowlark {

namespace {

// What the walk found; the flags come with the rows' differences.
pair_counts count_rows(const std::vector<std::string>& left, const std::vector<std::string>& right,
                       const std::vector<output_row>& walk) {
  pair_counts n;
  n.left_rows = left.size();
  n.right_rows = right.size();
  for (const output_row& o : walk) {
    if (o.left && o.right) {
      // Row numbers are 1-based, with 0 for no row, hence the - 1. Trailing whitespace is ignored,
      // so keys that differ only there count as identical.
      bool same = trim_trailing_whitespace(left[o.left - 1]) ==
                  trim_trailing_whitespace(right[o.right - 1]);
      ++(same ? n.identical : n.similar);
    } else {
      ++(o.left ? n.left_only : n.right_only);
    }
  }
  return n;
}

void append_value_text(std::string& out, const cell_value& v) {
  if (is_empty(v))
    out.push_back(' ');
  else if (auto* s = std::get_if<cell_text>(&v))
    out += s->view();
  else
    out += value_text(v);
}

std::optional<std::string> joined_text(const worksheet* ws, int row, int columns,
                                       const column_set& difference) {
  // An absent side gives no text, while a present row with no difference column gives an empty
  // one. The two compare unequal, which is what flags every one-sided row.
  if (!ws) return std::nullopt;
  std::string joined;
  for (int c = 1; c <= columns; ++c)
    if (difference.contains(c)) append_value_text(joined, ws->value(row, c));
  return joined;
}

// The change of one cell, or none when both sides hold equal values.
std::optional<cell_change> cell_difference(const cell_value* l, const cell_value* r, int column) {
  // At least one side must be given, since the blank test below reads whichever is there. With one
  // side absent there is always a change, even for an empty cell.
  if (l && r && values_equal(*l, *r)) return std::nullopt;
  cell_change change{.column = column, .left = std::nullopt, .right = std::nullopt, .blank = false};
  if (l) change.left = value_text(*l);
  if (r) change.right = value_text(*r);
  change.blank = !(l && r) && is_empty(l ? *l : *r);
  return change;
}

}  // namespace

aligned_pair align_sheets(const worksheet* left, const worksheet* right, double threshold,
                          const column_selection& columns, executor* threads) {
  aligned_pair out;
  out.left = left;
  out.right = right;
  out.difference = columns.difference;
  out.columns = std::max(sheet_extent(left).last_column, sheet_extent(right).last_column);
  // The keys take memory by the extent; they go once the rows are aligned.
  std::vector<std::string> l, r;
  // Each side fills its own vector, so the two calls can run at the same time without sharing
  // anything they write.
  const auto keys = [&](std::size_t side) {
    (side == 0 ? l : r) = row_keys(side == 0 ? left : right, columns.match, threads);
  };
  if (threads) {
    threads->for_each(2, keys);
  } else {
    keys(0);
    keys(1);
  }
  out.rows = alignment_walk(l, r, threshold, threads);
  out.counts = count_rows(l, r, out.rows);
  return out;
}

std::optional<std::string> change_text(const cell_change& change) {
  // Tested first because a blank change still has one side set and would otherwise yield a lone
  // mark.
  if (change.blank) return std::nullopt;
  std::string text = change.left ? *change.left : std::string();
  text += change_mark;
  if (change.right) text += *change.right;
  return text;
}

// Columns outside the difference selection are still listed as changes, but they do not flag the
// row. Cells "ab", "c" against "a", "bc" both join to "abc", so only the comparison cell by cell
// flags that pair.
row_difference differences(const aligned_pair& pair, output_row row) {
  const worksheet* l = row.left ? pair.left : nullptr;
  const worksheet* r = row.right ? pair.right : nullptr;
  row_difference d;
  d.left_joined = joined_text(l, row.left, pair.columns, pair.difference);
  d.right_joined = joined_text(r, row.right, pair.columns, pair.difference);
  bool changed = false;
  if (!l || !r) d.changes.reserve(static_cast<std::size_t>(pair.columns));  // every cell changes
  for (int c = 1; c <= pair.columns; ++c) {
    auto change = cell_difference(l ? &l->value(row.left, c) : nullptr,
                                  r ? &r->value(row.right, c) : nullptr, c);
    if (!change) continue;
    changed = changed || pair.difference.contains(c);
    d.changes.push_back(std::move(*change));
  }
  // Joined texts carry no cell boundaries, so a changed cell also flags a paired row.
  d.flagged = d.left_joined != d.right_joined || (l && r && changed);
  // Only a paired row has both texts to read. Equal texts take 1.0 without a block search, and the
  // left text goes first because the ratio is not symmetric.
  if (l && r)
    d.similarity =
        *d.left_joined == *d.right_joined ? 1.0 : similarity_ratio(*d.left_joined, *d.right_joined);
  return d;
}

}  // namespace rowlark

// What a comparison found for one sheet pair, apart from any output: the rows of both sheets
// lined up, and each row's differences, made on demand by the one function every output calls
// (the report, the batch tool's text), so that the flag and the changed-cell rules live here once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/align/alignment_walk.h"
#include "engine/target_columns.h"
#include "xlsx/model/workbook.h"

namespace rowlark {

class executor;

// What the alignment found, counted over the aligned rows.
struct pair_counts {
  std::size_t left_rows = 0, right_rows = 0;  // rows of each sheet
  std::size_t identical = 0;                  // paired rows whose keys are the same
  std::size_t similar = 0;                    // paired rows whose keys are only similar
  std::size_t left_only = 0, right_only = 0;
  std::size_t flagged = 0;  // rows marked "x": counted by whoever makes the rows' differences
};

// One sheet pair lined up. The sheets must outlive it.
struct aligned_pair {
  const worksheet* left = nullptr;  // either may be absent, not both
  const worksheet* right = nullptr;
  column_set difference;         // the columns that decide the flag and the similarity
  int columns = 0;               // the larger of the two sheets' last columns
  std::vector<output_row> rows;  // in the order an output shows them
  pair_counts counts;            // flagged aside
};

// Lines up the rows of two sheets by their keys over `columns.match`, pairing keys at least
// `threshold` similar; the keys are made and searched on `threads` (none: on this thread).
aligned_pair align_sheets(const worksheet* left, const worksheet* right, double threshold,
                          const column_selection& columns, executor* threads = nullptr);

// A cell that differs between the two rows of an aligned row: the texts of its values ("" for
// an empty cell); the side an unpaired row lacks is absent.
struct cell_change {
  int column = 0;
  std::optional<std::string> left, right;
  bool blank = false;  // an empty cell of an unpaired row: changed, but with nothing to show
};

// The text a changed cell shows, "left ⇒ right" (change_mark between the two, a missing side
// as ""); none for a blank one.
std::optional<std::string> change_text(const cell_change& change);

// How the two rows of an aligned row differ.
struct row_difference {
  bool flagged = false;
  // The texts of the difference columns run together ("" for none); absent for a missing side.
  std::optional<std::string> left_joined, right_joined;
  std::optional<double> similarity;  // of the joined texts, for a paired row
  // The changed cells over every column, in order; an unpaired row changes each of its cells.
  std::vector<cell_change> changes;
};

// The differences of one of `pair`'s rows.
row_difference differences(const aligned_pair& pair, output_row row);

}  // namespace rowlark

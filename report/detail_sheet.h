// One detail sheet of the report: the aligned rows of a sheet pair side by side with the merged
// row, flags, similarity figures, headings, table, frozen panes, separators and highlighting.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "engine/comparison_request.h"
#include "engine/comparison_result.h"
#include "engine/shown_path.h"
#include "engine/table_names.h"
#include "engine/target_columns.h"
#include "xlsx/model/workbook.h"
#include "xlsx/write/writer.h"

namespace rowlark {

// A comparison that does not fit into one sheet of the report (more rows than the format
// allows, or wider than column XFD).
class report_limit_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one detail sheet is built from.
struct detail_sheet_input {
  const worksheet* left = nullptr;  // the L and R sheets: either may be absent, not both
  const worksheet* right = nullptr;
  std::string left_path, right_path;  // the workbooks, as given
  std::string left_name, right_name;  // the sheet names of the pair
  double threshold = 1.0;
  column_selection columns;
  std::uint64_t max_cells = default_max_report_cells;
  char separator = platform_separator;  // between the parts of the paths shown
  // Told the rows done and the rows in all, now and then; may be empty.
  std::function<void(std::size_t done, std::size_t total)> on_rows;
  // Checked between rows: a stop request ends the build with run_cancelled.
  std::stop_token cancel;
  executor* threads = nullptr;  // the run's, for the keys and the search; none: this thread
};

// Throws report_limit_error when the detail sheet of `in`'s sheets could not fit, wider than the
// format allows or of more than `in.max_cells` cells: before the rows are aligned, whose keys
// take memory by the sheets' extent.
void check_detail_size(const detail_sheet_input& in);

// A detail sheet as the report is written: the constructor builds what the sheet holds besides
// the rows (title and heading rows, widths, table, panes, highlighting) into `target`; the rows
// themselves, each made from its differences, are made a block at a time while the sheet is
// written, so no more than a few blocks of them exist at once.
class detail_rows : public row_stream {
 public:
  // Throws report_limit_error when the rows cannot fit. `pair` and `in` must outlive the
  // object; so must their sheets.
  detail_rows(worksheet& target, const aligned_pair& pair, const detail_sheet_input& in,
              table_names& names);

  int first_row() const override { return 5; }
  int last_row() const override { return 4 + static_cast<int>(pair_.rows.size()); }
  int last_column() const override { return last_column_; }
  int rows_per_block() const override;
  void make_rows(int from, int to, worksheet& rows) override;
  void rows_written(int from, int to) override;

  // What the alignment found; the flags are counted once every row is made.
  pair_counts counts() const;

 private:
  const aligned_pair& pair_;
  const detail_sheet_input& in_;
  std::atomic<std::size_t> flagged_{0};
  int columns_ = 0, last_column_ = 0;
  std::size_t text_per_row_ = 0;  // bytes, about, by the keys
};

// The whole detail sheet into `target` at once, its rows aligned and included (as a report
// written from the model holds them).
pair_counts build_detail_sheet(worksheet& target, const detail_sheet_input& in, table_names& names);

}  // namespace rowlark

// One detail sheet of the report: the aligned rows of a sheet pair side by side with the merged
// row, flags, similarity figures, headings, table, frozen panes, separators and highlighting.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include "engine/align/alignment_walk.h"
#include "engine/table_names.h"
#include "engine/target_columns.h"
#include "xlsx/model/workbook.h"
#include "xlsx/write/writer.h"

namespace rowlark {

// The separator the report shows paths with.
inline constexpr char platform_separator =
    static_cast<char>(std::filesystem::path::preferred_separator);

// The path with every "/" replaced by `sep`.
std::string shown_path(std::string_view path, char sep);

// A comparison that does not fit into one sheet of the report (more rows than the format
// allows, or wider than column XFD).
class report_limit_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Cells one detail sheet may hold, counted before any work as its rows at most (the rows of both
// sheets) times its columns: 1,048,576 rows of 40 columns on both sides fit, a sheet that only
// reaches far (one cell at HAU100000) does not.
inline constexpr std::uint64_t default_max_report_cells = std::uint64_t{1} << 29;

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

// What the alignment found, counted over the detail rows.
struct pair_counts {
  std::size_t left_rows = 0, right_rows = 0;  // rows of each sheet
  std::size_t identical = 0;                  // paired rows whose keys are the same
  std::size_t similar = 0;                    // paired rows whose keys are only similar
  std::size_t left_only = 0, right_only = 0;
  std::size_t flagged = 0;  // detail rows marked "x"
};

// A detail sheet as the report is written: the constructor aligns the rows and builds what the
// sheet holds besides them (title and heading rows, widths, table, panes, highlighting) into
// `target`; the rows themselves are made a block at a time while the sheet is written, so no
// more than a few blocks of them exist at once.
class detail_rows : public row_stream {
 public:
  // Throws report_limit_error before any work when the result cannot fit. `in` must outlive
  // the object; so must its sheets.
  detail_rows(worksheet& target, const detail_sheet_input& in, table_names& names);

  int first_row() const override { return 5; }
  int last_row() const override { return 4 + static_cast<int>(walk_.size()); }
  int last_column() const override { return last_column_; }
  int rows_per_block() const override;
  void make_rows(int from, int to, worksheet& rows) override;
  void rows_written(int from, int to) override;

  // What the alignment found; the flags are counted once every row is made.
  pair_counts counts() const;

 private:
  const detail_sheet_input& in_;
  std::vector<output_row> walk_;
  pair_counts counts_;
  std::atomic<std::size_t> flagged_{0};
  int columns_ = 0, last_column_ = 0;
  std::size_t text_per_row_ = 0;  // bytes, about, by the keys
};

// The whole detail sheet into `target` at once, its rows included (as a report written from
// the model holds them).
pair_counts build_detail_sheet(worksheet& target, const detail_sheet_input& in, table_names& names);

}  // namespace rowlark

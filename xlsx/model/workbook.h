// The in-memory workbook that the .xlsx reader fills and the writer serialises.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xlsx/model/cell_value.h"
#include "xlsx/model/style.h"

namespace rowlark {

// Styles of one workbook. Id 0 is the workbook's default format: a cell with style 0 carries no
// style of its own.
//
// Threads may intern styles at the same time (the rows of a report are made on several), and
// read any style whose id they were given while others add: styles live in chunks that never
// move, and only adding takes the lock.
class style_table {
 public:
  style_table();
  style_table(const style_table&) = delete;
  style_table& operator=(const style_table&) = delete;

  const cell_style& get(std::uint32_t id) const;
  std::size_t size() const { return size_.load(std::memory_order_acquire); }
  // Returns the id of an equal style, adding it when new. Never returns 0 for a style that was
  // added with add_raw() at 0 unless it equals it.
  std::uint32_t intern(const cell_style& s);
  // Appends without looking for an equal one (the reader keeps the file's own numbering).
  std::uint32_t add_raw(const cell_style& s);
  void set_default(const cell_style& s);  // replaces id 0; before any other thread reads

 private:
  static constexpr std::size_t chunk_bits = 10, chunk_size = std::size_t{1} << chunk_bits;
  static constexpr std::size_t max_chunks = 65536;  // 67 million styles
  std::uint32_t append(const cell_style& s);

  std::vector<std::unique_ptr<cell_style[]>> chunks_;  // reserved up front: never reallocated
  std::atomic<std::size_t> size_{0};
  std::mutex adding_;
  std::unordered_map<cell_style, std::uint32_t, cell_style_hash> index_;
};

struct cell {
  cell_value value;
  std::uint32_t style = 0;
  std::uint16_t col = 0;
  bool has_formula = false;  // the formula text lives in worksheet::formulas()
};

struct row_data {
  int number = 0;           // 1-based
  std::vector<cell> cells;  // ascending by col
  std::optional<double> height;
};

struct column_range {
  int min = 0, max = 0;  // inclusive
  std::optional<double> width;
  bool hidden = false;
};

struct hyperlink {
  int row = 0, col = 0;
  std::string target;    // external address, or empty
  std::string location;  // internal location ("'sheet'!A1"), or empty
};

struct table_def {
  std::string display_name;
  std::string ref;  // "A4:Y5"
  std::string style_name;
  bool show_first_column = false, show_last_column = false;
  bool show_row_stripes = true, show_column_stripes = false;
};

struct conditional_format {
  std::string ref;  // "O5:Q9"
  std::string op = "notEqual";
  std::string formula;  // without a leading "="
  bool stop_if_true = false;
  fill dxf_fill;
  font dxf_font;
};

class workbook;

class worksheet {
 public:
  worksheet(workbook& parent, std::string title);
  worksheet(const worksheet&) = delete;
  worksheet& operator=(const worksheet&) = delete;

  const std::string& title() const { return title_; }
  void set_title(std::string t) { title_ = std::move(t); }
  workbook& parent() const { return *parent_; }

  // Extent: the largest row and column of any stored cell, (1, 1) for a sheet without cells.
  int max_row() const { return max_row_ ? max_row_ : 1; }
  int max_col() const { return max_col_ ? max_col_ : 1; }

  const cell* find(int row, int col) const;         // nullptr when the cell is not stored
  const cell_value& value(int row, int col) const;  // empty when not stored
  std::uint32_t style_id(int row, int col) const;   // 0 when not stored
  const cell_style& style(int row, int col) const;

  // Creates the cell when it is not stored; throws xlsx_error outside the grid.
  cell& at(int row, int col);
  void set_value(int row, int col, cell_value v);
  void set_style(int row, int col, const cell_style& s);  // interned in the parent's table
  // A formula (text without a leading "="), with the value it computes when known.
  void set_formula(int row, int col, std::string formula, cell_value cached = {});
  const std::string* formula(int row, int col) const;

  // The rows that hold cells or a height, ascending by number: a sheet with one cell far down
  // keeps one row, not every row above it.
  const std::vector<row_data>& rows() const { return rows_; }
  const row_data* row(int number) const;
  void reserve_rows(int n) { rows_.reserve(static_cast<std::size_t>(n)); }
  // Room for n cells in a row about to be filled, so a wide row is not regrown cell by cell.
  void reserve_cells(int row, std::size_t n);
  void set_row_height(int row, double height);
  // Reader use: a whole row of cells at once, ascending by col, stored as given (so its capacity
  // stays as the reader sized it); merged cell by cell into a row that already holds cells.
  void add_row(int row, std::vector<cell> cells);
  // Reader use: rows (cells ascending by col, one to a column) that came in no order, each
  // merged in its turn over what the sheet and the rows before it put there. One sort, however
  // they are ordered, where adding them one by one would move the rows after each.
  void merge_rows(std::vector<row_data> later);
  // Forgets every row and formula, keeping the room they took: a sheet that holds a block of rows
  // at a time is reused for the next block.
  void clear_cells();

  // Columns: widths and hidden flags, kept as sorted, non-overlapping ranges.
  std::optional<double> column_width(int col) const;
  bool column_hidden(int col) const;
  void set_column_width(int col, std::optional<double> width);
  void set_column_width(std::string_view letters, std::optional<double> width);
  void set_column_hidden(int col, bool hidden);
  void set_column_hidden(std::string_view letters, bool hidden);
  // Reader use: a whole <col> range at once (later ranges override earlier ones).
  void add_column_range(const column_range& r);
  const std::vector<column_range>& columns() const { return cols_; }

  std::optional<double> default_column_width;
  std::optional<std::string> frozen_at;  // top-left cell of the scrolling pane, "N5"
  std::vector<hyperlink> hyperlinks;
  std::vector<table_def> tables;
  std::vector<conditional_format> conditional_formats;

  const std::unordered_map<std::uint64_t, std::string>& formulas() const { return formulas_; }
  static std::uint64_t pos_key(int row, int col) {
    return (static_cast<std::uint64_t>(row) << 16) | static_cast<std::uint64_t>(col);
  }

 private:
  column_range& split_column(int col);
  row_data& row_for_writing(int number);

  workbook* parent_;
  std::string title_;
  std::vector<row_data> rows_;
  std::vector<column_range> cols_;
  std::unordered_map<std::uint64_t, std::string> formulas_;
  int max_row_ = 0, max_col_ = 0;
};

class workbook {
 public:
  workbook() = default;
  workbook(const workbook&) = delete;
  workbook& operator=(const workbook&) = delete;
  workbook(workbook&&) = delete;

  // A workbook for writing: one sheet titled "Sheet", active.
  static std::unique_ptr<workbook> create();

  worksheet& add_sheet(std::string title);
  std::size_t sheet_count() const { return sheets_.size(); }
  worksheet& sheet(std::size_t i) const { return *sheets_.at(i); }
  // The first worksheet with exactly this title, in workbook order; nullptr when none.
  worksheet* find_sheet(std::string_view title) const;

  style_table styles;
  bool date1904 = false;
  std::string creator;
  std::size_t active_sheet = 0;

 private:
  std::vector<std::unique_ptr<worksheet>> sheets_;
};

}  // namespace rowlark

// Writes the workbook model as an .xlsx file that opens without a repair prompt.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "exec/executor.h"
#include "xlsx/model/workbook.h"

namespace rowlark {

// A save that its caller stopped: nothing was written and any old file stays as it was.
class write_stopped : public std::runtime_error {
 public:
  write_stopped() : std::runtime_error("the save was stopped") {}
};

// Writes to a temporary file beside `path` and renames it over `path` only once the whole
// file is written; throws xlsx_error naming the path on failure (std::bad_alloc as it is),
// leaving any old file intact.
// `keep_going`, when given, is asked before each large part: false stops the save with
// write_stopped.
void write_xlsx(const workbook& wb, const std::filesystem::path& path,
                const std::function<bool()>& keep_going = {});

// The rows of a sheet made while the sheet is written, a block at a time, so that no more than a
// few blocks of them exist at once. The sheet in the workbook holds everything else (columns,
// views, tables, formats, links) and its rows outside first_row() ... last_row().
class row_stream {
 public:
  virtual ~row_stream() = default;
  virtual int first_row() const = 0;
  virtual int last_row() const = 0;     // < first_row() when there is none
  virtual int last_column() const = 0;  // the widest of the rows
  virtual int rows_per_block() const = 0;
  // Makes rows [from, to) into `rows`, an empty sheet of the workbook being written, at their own
  // numbers. Called from several threads at once, for different blocks; its styles go into the
  // workbook's style table, which takes that.
  virtual void make_rows(int from, int to, worksheet& rows) = 0;
  // Told, on the writing thread and in order, that rows [from, to) are written.
  virtual void rows_written(int from, int to) = 0;
};

struct streamed_save {
  // Sheets (by their place in the workbook) whose rows come from a stream.
  std::vector<std::pair<std::size_t, row_stream*>> streams;
  // Called once the streamed sheets are written, before the other sheets are: their values may
  // change until then (a summary of what the streamed sheets found, say).
  std::function<void()> before_other_sheets;
  // Asked before each part and each block of rows: false stops the save with write_stopped.
  std::function<bool()> keep_going;
  executor* threads = nullptr;  // making and deflating rows; none: a budget of one per core
  // true: the save takes `path` only while no file is there, else the first free name of
  // "-1", "-2" ... before its extension, and replaces nothing.
  bool first_free_name = false;
};

// write_xlsx with sheets that stream their rows. Styles the rows bring are added to the
// workbook's style table as they are made. Returns the name the file took.
std::filesystem::path write_xlsx(workbook& wb, const std::filesystem::path& path,
                                 const streamed_save& save);

}  // namespace rowlark

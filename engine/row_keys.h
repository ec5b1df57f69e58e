// Row keys: each row of a sheet as one text, over the columns the match half selects.
#pragma once

#include <string>
#include <vector>

#include "engine/target_columns.h"
#include "xlsx/model/workbook.h"

namespace rowlark {
class executor;
}

namespace rowlark {

// A sheet's last row and last column as the reader reports them; (0, 0) for an absent sheet.
struct extent {
  int last_row = 0;
  int last_column = 0;
};
extent sheet_extent(const worksheet* ws);

// The key of one row over columns 1 ... last_column: a space for an empty cell, else its value
// text, skipping the columns `match` leaves out. An absent sheet gives the empty key.
std::string row_key(const worksheet* ws, int row, int last_column, const column_set& match);
// Keys of rows 1 ... last row, each over the sheet's own last column; long sheets in slices on
// `threads` (none: on this thread).
std::vector<std::string> row_keys(const worksheet* ws, const column_set& match,
                                  executor* threads = nullptr);

}  // namespace rowlark

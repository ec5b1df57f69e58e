// Column letters and cell references of the workbook format (A1 ... XFD1048576).
#pragma once

#include <string>
#include <string_view>

namespace rowlark {

inline constexpr int max_rows = 1048576;
inline constexpr int max_cols = 16384;  // XFD

// "A" for 1, "XFD" for 16384; throws xlsx_error outside 1 ... 16384.
std::string column_letters(int col);
// 1 for "A", case-sensitive upper-case letters only; throws xlsx_error on anything else or
// beyond XFD.
int column_number(std::string_view letters);
// "B3" for (3, 2); throws xlsx_error outside the sheet's grid.
std::string cell_name(int row, int col);

struct cell_pos {
  int row = 0, col = 0;
};
// Parses "B3" or "$B$3"; returns false on anything that is not a reference inside the grid.
bool parse_cell_name(std::string_view text, cell_pos& out);

}  // namespace rowlark

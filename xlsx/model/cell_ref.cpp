#include "xlsx/model/cell_ref.h"

#include "xlsx/model/xlsx_error.h"

namespace rowlark {

std::string column_letters(int col) {
  if (col < 1 || col > max_cols)
    throw xlsx_error("column " + std::to_string(col) + " lies outside A ... XFD");
  std::string s;
  while (col > 0) {
    int rem = (col - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + rem));
    col = (col - 1) / 26;
  }
  return s;
}

int column_number(std::string_view letters) {
  if (letters.empty() || letters.size() > 3)
    throw xlsx_error("not a column: \"" + std::string(letters) + "\"");
  int n = 0;
  for (char ch : letters) {
    if (ch < 'A' || ch > 'Z') throw xlsx_error("not a column: \"" + std::string(letters) + "\"");
    n = n * 26 + (ch - 'A' + 1);
  }
  if (n > max_cols) throw xlsx_error("column " + std::string(letters) + " lies beyond XFD");
  return n;
}

std::string cell_name(int row, int col) {
  if (row < 1 || row > max_rows)
    throw xlsx_error("row " + std::to_string(row) + " lies outside 1 ... 1048576");
  return column_letters(col) + std::to_string(row);
}

bool parse_cell_name(std::string_view t, cell_pos& out) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '$') ++i;
  int col = 0, nletters = 0;
  while (i < t.size() && ((t[i] >= 'A' && t[i] <= 'Z') || (t[i] >= 'a' && t[i] <= 'z'))) {
    char up = static_cast<char>(t[i] & ~0x20);
    col = col * 26 + (up - 'A' + 1);
    if (++nletters > 3) return false;
    ++i;
  }
  if (nletters == 0 || col > max_cols) return false;
  if (i < t.size() && t[i] == '$') ++i;
  long row = 0;
  int ndigits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    row = row * 10 + (t[i] - '0');
    if (++ndigits > 7) return false;
    ++i;
  }
  if (ndigits == 0 || i != t.size() || row < 1 || row > max_rows) return false;
  out.row = static_cast<int>(row);
  out.col = col;
  return true;
}

}  // namespace rowlark

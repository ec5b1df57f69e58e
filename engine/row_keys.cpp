#include "engine/row_keys.h"

#include <span>

#include "engine/value_text.h"

namespace rowlark {

extent sheet_extent(const worksheet* ws) {
  if (!ws) return {};
  return {ws->max_row(), ws->max_col()};
}

std::string row_key(const worksheet* ws, int row, int last_column, const column_set& match) {
  std::string key;
  if (!ws) return key;
  std::span<const cell> cells;
  if (const row_data* r = ws->row(row)) cells = r->cells;
  auto next = cells.begin();
  for (int c = 1; c <= last_column; ++c) {
    if (!match.contains(c)) continue;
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

std::vector<std::string> row_keys(const worksheet* ws, const column_set& match) {
  const extent e = sheet_extent(ws);
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(e.last_row));
  for (int r = 1; r <= e.last_row; ++r) keys.push_back(row_key(ws, r, e.last_column, match));
  return keys;
}

}  // namespace rowlark

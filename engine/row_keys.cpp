#include "engine/row_keys.h"

#include <algorithm>
#include <span>

#include "engine/value_text.h"
#include "exec/executor.h"
#include "os/per_thread.h"

namespace rowlark {

extent sheet_extent(const worksheet* ws) {
  if (!ws) return {};
  return {ws->max_row(), ws->max_col()};
}

namespace {

void append_key(std::string& key, const worksheet& ws, int row, int last_column,
                const column_set& match) {
  std::span<const cell> cells;
  if (const row_data* r = ws.row(row)) cells = r->cells;
  auto next = cells.begin();
  for (int c = 1; c <= last_column; ++c) {
    if (!match.contains(c)) continue;
    while (next != cells.end() && next->col < c) ++next;
    if (next == cells.end() || next->col != c || is_empty(next->value)) {
      key += ' ';
    } else if (const auto* text = std::get_if<cell_text>(&next->value)) {
      key += text->view();
    } else {
      key += value_text(next->value);
    }
  }
}

}  // namespace

// A key grown by appends keeps up to twice the room it needs, and the walk holds every key of
// both sheets: it is built in a buffer that each thread reuses, and copied out at its size.
std::string row_key(const worksheet* ws, int row, int last_column, const column_set& match) {
  if (!ws) return {};
  std::string& scratch = os::per_thread<std::string, struct key_buffer>();
  scratch.clear();
  append_key(scratch, *ws, row, last_column, match);
  return std::string(scratch);
}

// Keys are independent of each other, and long sheets have many: large ones are built in slices
// on the run's threads.
std::vector<std::string> row_keys(const worksheet* ws, const column_set& match, executor* threads) {
  const extent e = sheet_extent(ws);
  std::vector<std::string> keys(static_cast<std::size_t>(e.last_row));
  auto build = [&](int from, int to) {
    for (int r = from; r < to; ++r)
      keys[static_cast<std::size_t>(r - 1)] = row_key(ws, r, e.last_column, match);
  };
  constexpr int rows_per_slice = 8192;
  const int slices = std::min<int>(threads ? static_cast<int>(threads->threads()) : 1,
                                   (e.last_row + rows_per_slice - 1) / rows_per_slice);
  if (slices <= 1) {
    build(1, e.last_row + 1);
    return keys;
  }
  const int per = (e.last_row + slices - 1) / slices;
  threads->for_each(static_cast<std::size_t>(slices), [&](std::size_t k) {
    const int from = 1 + static_cast<int>(k) * per;
    build(from, std::min(from + per, e.last_row + 1));
  });
  return keys;
}

}  // namespace rowlark

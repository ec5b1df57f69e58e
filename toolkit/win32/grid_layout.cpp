#include "toolkit/win32/grid_layout.h"

#include <algorithm>
#include <numeric>

namespace rowlark::tk::win32 {

namespace {

std::vector<int> column_widths(const std::vector<grid_item>& items) {
  int columns = 0;
  for (const grid_item& i : items) columns = std::max(columns, i.col + std::max(i.colspan, 1));
  std::vector<int> widths(static_cast<std::size_t>(columns), 0);
  for (const grid_item& i : items)
    if (i.colspan <= 1 && !i.fills) {
      int& w = widths[static_cast<std::size_t>(i.col)];
      w = std::max(w, i.width + 2 * i.padx);
    }
  // Narrow spans first, so a wide one sees what the narrower ones already asked for.
  std::vector<const grid_item*> spans;
  for (const grid_item& i : items)
    if (i.colspan > 1 && !i.fills) spans.push_back(&i);
  std::stable_sort(spans.begin(), spans.end(),
                   [](auto* a, auto* b) { return a->colspan < b->colspan; });
  for (const grid_item* i : spans) {
    auto first = widths.begin() + i->col;
    int have = std::accumulate(first, first + i->colspan, 0);
    int need = i->width + 2 * i->padx;
    if (need > have) *(first + i->colspan - 1) += need - have;
  }
  return widths;
}

std::vector<int> row_heights(const std::vector<grid_item>& items) {
  int rows = 0;
  for (const grid_item& i : items) rows = std::max(rows, i.row + 1);
  std::vector<int> heights(static_cast<std::size_t>(rows), 0);
  for (const grid_item& i : items) {
    int& h = heights[static_cast<std::size_t>(i.row)];
    h = std::max(h, i.height + 2 * i.pady);
  }
  return heights;
}

// Where each column or row starts, the grid's whole extent last.
std::vector<int> starts(const std::vector<int>& sizes) {
  std::vector<int> out(sizes.size() + 1, 0);
  std::partial_sum(sizes.begin(), sizes.end(), out.begin() + 1);
  return out;
}

}  // namespace

grid_placement lay_out(const std::vector<grid_item>& items) {
  std::vector<int> x = starts(column_widths(items)), y = starts(row_heights(items));
  grid_placement out;
  out.width = x.back();
  out.height = y.back();
  for (const grid_item& i : items) {
    int span = std::max(i.colspan, 1);
    int left = x[static_cast<std::size_t>(i.col)] + i.padx;
    int right = x[static_cast<std::size_t>(i.col + span)] - i.padx;
    int top = y[static_cast<std::size_t>(i.row)] + i.pady;
    int bottom = y[static_cast<std::size_t>(i.row) + 1] - i.pady;
    grid_rect r;
    r.width = i.fills ? right - left : i.width;
    r.height = i.height;
    r.x = left + (right - left - r.width) / 2;
    r.y = top + (bottom - top - r.height) / 2;
    out.rects.push_back(r);
  }
  return out;
}

}  // namespace rowlark::tk::win32

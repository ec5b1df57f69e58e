// Where the controls of a grid go: each column as wide and each row as high as its largest
// control with its padding, a control spanning columns widening the last of them only when they
// are together too narrow, and each control centred in its cell at its own size, or filling it.
// Pure arithmetic in pixels, apart from any window.
#pragma once

#include <vector>

namespace rowlark::tk::win32 {

struct grid_item {
  int row = 0, col = 0, colspan = 1;
  int padx = 0, pady = 0;
  int width = 0, height = 0;
  // Fills its cells' width, less the padding, and asks for none of its own: it widens nothing.
  bool fills = false;
};

struct grid_rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const grid_rect&) const = default;
};

struct grid_placement {
  std::vector<grid_rect> rects;  // one for each item, in their order
  int width = 0, height = 0;     // of the whole grid
};

grid_placement lay_out(const std::vector<grid_item>& items);

}  // namespace rowlark::tk::win32

// The grid's arithmetic: column widths and row heights from the controls in them, spans, and the
// centring or filling of each control in its cell.
#include "toolkit/win32/grid_layout.h"

#include <gtest/gtest.h>

namespace rowlark::tk::win32 {

void PrintTo(const grid_rect& r, std::ostream* os) {
  *os << "{" << r.x << "," << r.y << " " << r.width << "x" << r.height << "}";
}

namespace {

struct layout_case {
  const char* what;
  std::vector<grid_item> items;
  std::vector<grid_rect> rects;
  int width, height;
};

const layout_case cases[] = {
    {"a narrower control is centred in its column, a lower one in its row",
     {{0, 0, 1, 2, 3, 100, 20}, {1, 0, 1, 2, 3, 60, 10}, {1, 1, 1, 0, 0, 30, 30}},
     {{2, 3, 100, 20}, {22, 36, 60, 10}, {104, 26, 30, 30}},
     134,
     56},
    {"a span wider than its columns widens the last of them only",
     {{0, 0, 1, 0, 0, 50, 10}, {0, 1, 1, 0, 0, 50, 10}, {1, 0, 2, 0, 0, 160, 10}},
     {{0, 0, 50, 10}, {80, 0, 50, 10}, {0, 10, 160, 10}},
     160,
     20},
    {"a span narrower than its columns is centred over them",
     {{0, 0, 1, 0, 0, 50, 10}, {0, 1, 1, 0, 0, 70, 10}, {1, 0, 2, 0, 0, 40, 10}},
     {{0, 0, 50, 10}, {50, 0, 70, 10}, {40, 10, 40, 10}},
     120,
     20},
    {"a filling control takes its cells less the padding and widens nothing",
     {{0, 0, 1, 0, 0, 50, 10}, {0, 1, 1, 0, 0, 50, 10}, {1, 0, 2, 3, 3, 0, 20, true}},
     {{0, 0, 50, 10}, {50, 0, 50, 10}, {3, 13, 94, 20}},
     100,
     36},
};

TEST(grid_layout_test, ColumnsRowsSpansAndCentring) {
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.what);
    grid_placement p = lay_out(c.items);
    EXPECT_EQ(p.rects, c.rects);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
  }
}

}  // namespace
}  // namespace rowlark::tk::win32

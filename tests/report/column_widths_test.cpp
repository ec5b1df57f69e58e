/*
 * Checks how one width is found to prevail among a sheet's columns, and how widths are copied into
 * a region of another sheet. A source sheet is filled from a list of widths, its prevailing width
 * is compared, and the copy is then read back column by column. In the copy, columns that hold the
 * prevailing width take the sheet's default instead, and so do columns without a width, while
 * other widths stay as they are.
 */
#include "report/column_widths.h"

#include <gtest/gtest.h>

namespace rowlark {
namespace {

using widths = std::vector<std::optional<double>>;

// A sheet whose last column is the last of `w` (each column holds a value).
void fill_sheet(worksheet& ws, const widths& w, std::optional<double> standard) {
  ws.default_column_width = standard;
  for (std::size_t i = 0; i < w.size(); ++i) {
    int c = static_cast<int>(i) + 1;
    ws.set_value(1, c, std::int64_t{c});
    // A missing entry stores no width at all, which is different from storing the default.
    if (w[i]) ws.set_column_width(c, w[i]);
  }
}

struct width_case {
  const char* name;
  widths source;
  std::optional<double> standard;
  int cmax;
  std::optional<double> major;
  widths region;  // what the region's columns get
};

// Half of the stored widths is enough to prevail and less is not: 2 of 4 gives 9 in the tie, while
// 2 of 5 gives none.
TEST(ColumnWidths, PrevailingWidthGivesWayToTheDefault) {
  const std::optional<double> none;
  const width_case cases[] = {
      {"three of four prevail", {20, 20, 20, 9}, 8.43, 4, 20, {8.43, 8.43, 8.43, 9}},
      {"two of five do not", {20, 20, 9, 9, 30}, 8.43, 5, none, {20, 20, 9, 9, 30}},
      {"tie goes to the first from the left", {9, 20, 20, 9}, 8.43, 4, 9, {8.43, 20, 20, 8.43}},
      {"no default width", {20, 20, 20, none}, none, 4, none, {20, 20, 20, none}},
      {"missing widths take the default", {none, 12, none}, 10, 3, none, {10, 12, 10}},
      {"columns without width do not count", {20, none, none, none}, 10, 4, none, {20, 10, 10, 10}},
      {"nothing stored at all", {none, none}, 10, 2, none, {10, 10}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    workbook wb;
    worksheet& src = wb.add_sheet("s");
    worksheet& dst = wb.add_sheet("d");
    fill_sheet(src, k.source, k.standard);
    EXPECT_EQ(prevailing_width(src), k.major);
    copy_column_widths(src, dst, 15, k.cmax);
    // The region starts at column 15, so source column c lands in 14 + c; the neighbours on both
    // sides must stay without a width.
    for (int c = 1; c <= k.cmax; ++c) EXPECT_EQ(dst.column_width(14 + c), k.region[c - 1]) << c;
    EXPECT_EQ(dst.column_width(14), std::nullopt);
    EXPECT_EQ(dst.column_width(15 + k.cmax), std::nullopt);
  }
}

TEST(ColumnWidths, RegionWiderThanTheSheetUsesTheSameRules) {
  workbook wb;
  worksheet& src = wb.add_sheet("s");
  worksheet& dst = wb.add_sheet("d");
  fill_sheet(src, {20, 20, 9}, 8.43);  // last column C; 20 prevails (2 of 3)
  src.set_column_width(4, 20.0);       // beyond the last column: does not count, but equals it
  src.set_column_width(5, 33.0);
  EXPECT_EQ(prevailing_width(src), 20.0);
  // 2 of 3 is about 0.67, enough for the default share but below 0.7.
  EXPECT_EQ(prevailing_width(src, 0.7), std::nullopt);
  copy_column_widths(src, dst, 1, 6);
  // Columns A, B and D hold 20 and give way to 8.43, C and E keep 9 and 33, and F has no width and
  // takes the default.
  const widths want = {8.43, 8.43, 9, 8.43, 33, 8.43};
  for (int c = 1; c <= 6; ++c) EXPECT_EQ(dst.column_width(c), want[c - 1]) << c;
}

}  // namespace
}  // namespace rowlark

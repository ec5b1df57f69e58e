/*
 * Pins down the in-memory workbook model through its public calls: cell texts, the sheet grid,
 * column ranges, the style table and cell names. The sheet tests each build a fresh workbook and
 * write through the worksheet reference that add_sheet returns, then read back by row and column,
 * both counted from 1. The style and name tests need no workbook. Limits are tested at the last
 * accepted value and one past it, so a change to the grid size or to the inline text length shows
 * up here.
 */
#include "xlsx/model/workbook.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "xlsx/model/cell_ref.h"
#include "xlsx/model/xlsx_error.h"

namespace rowlark {
namespace {

// Texts on both sides of the 15 bytes held inside, owned or shared, keep every byte through copies,
// moves and assignments in any direction, and compare by content; a shared text's copies point at
// its one buffer and outlive it.
TEST(CellText, KeepsEveryByteInsideAndOnTheHeap) {
  const std::vector<std::string> texts = {"",
                                          "a",
                                          std::string(15, 'x'),
                                          std::string(16, 'y'),
                                          std::string("nul\0inside", 10),
                                          std::string(40000, 'z') + "\xE2\x87\x92"};
  for (const std::string& a : texts) {
    std::optional<cell_text> original = cell_text::shared(a);
    cell_text held = *original;
    // A short text lies inside the object, so a copy has its own address; from 16 bytes on, the
    // copy of a shared text points at the same buffer.
    EXPECT_EQ(held.data() == original->data(), a.size() > 15);
    original.reset();
    EXPECT_EQ(held.view(), a);
    for (const std::string& b : texts) {
      // Odd lengths start out shared and even ones owned, so both kinds occur on the heap: 40,003
      // bytes shared, 16 bytes owned.
      cell_text x = a.size() % 2 ? cell_text::shared(a) : cell_text(a), y(b);
      EXPECT_EQ(x.view(), a);
      cell_text copy(x);
      cell_text moved(std::move(copy));
      EXPECT_EQ(moved.view(), a);
      EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
      y = x;
      EXPECT_EQ(y.view(), a);
      // Puts b back first; otherwise y would already hold a, and the move assignment could do
      // nothing unnoticed.
      y = cell_text(b);
      y = std::move(x);
      EXPECT_EQ(y.view(), a);
      const cell_text& same = y;
      // Self-assignment must not let go of the buffer it is about to copy from.
      y = same;
      EXPECT_EQ(y.view(), a);
      EXPECT_EQ(cell_text(a) == cell_text(b), a == b);
      EXPECT_EQ(cell_text(a) < cell_text(b), a < b);
    }
  }
  static_assert(sizeof(cell_text) == 16 && sizeof(cell) == 32);
}

// The extent takes its row and column maxima separately: cells at (3, 5) and (7, 2) give 7 by 5,
// though nothing is stored at (7, 5). An empty sheet reports 1 by 1.
TEST(Worksheet, ExtentFollowsStoredCellsAndReadingNeverChangesIt) {
  workbook wb;
  worksheet& ws = wb.add_sheet("S");
  EXPECT_EQ(ws.max_row(), 1);
  EXPECT_EQ(ws.max_col(), 1);
  ws.set_value(3, 5, std::string("x"));
  ws.at(7, 2);  // a cell with nothing in it still counts
  EXPECT_EQ(ws.max_row(), 7);
  EXPECT_EQ(ws.max_col(), 5);
  EXPECT_TRUE(is_empty(ws.value(100, 100)));
  EXPECT_EQ(ws.style_id(100, 100), 0u);
  EXPECT_EQ(ws.max_row(), 7);
  EXPECT_EQ(std::get<cell_text>(ws.value(3, 5)).view(), "x");
}

TEST(Worksheet, CellsStayOrderedWhenWrittenOutOfOrder) {
  workbook wb;
  worksheet& ws = wb.add_sheet("S");
  for (int c : {14, 1, 3, 2, 20, 15}) ws.set_value(1, c, std::int64_t{c});
  // Row 1 is the one row written, so it comes first in the stored rows.
  const auto& cells = ws.rows()[0].cells;
  ASSERT_EQ(cells.size(), 6u);
  for (std::size_t i = 1; i < cells.size(); ++i) EXPECT_LT(cells[i - 1].col, cells[i].col);
  for (int c : {14, 1, 3, 2, 20, 15}) EXPECT_EQ(std::get<std::int64_t>(ws.value(1, c)), c);
}

TEST(Worksheet, OutsideTheGridIsAnError) {
  workbook wb;
  worksheet& ws = wb.add_sheet("S");
  EXPECT_THROW(ws.at(1, max_cols + 1), xlsx_error);
  EXPECT_THROW(ws.at(max_rows + 1, 1), xlsx_error);
  EXPECT_NO_THROW(ws.at(max_rows, max_cols));
}

TEST(Worksheet, FormulasKeepTheirCachedValue) {
  workbook wb;
  worksheet& ws = wb.add_sheet("S");
  ws.set_formula(5, 1, "ROW() - 4", std::int64_t{1});
  ASSERT_NE(ws.formula(5, 1), nullptr);
  EXPECT_EQ(*ws.formula(5, 1), "ROW() - 4");
  EXPECT_EQ(std::get<std::int64_t>(ws.value(5, 1)), 1);
  // A plain value drops the cell's formula, and a text that begins with an equals sign stays text.
  ws.set_value(5, 1, std::string("=not a formula"));
  EXPECT_EQ(ws.formula(5, 1), nullptr);
}

TEST(Worksheet, ColumnRangesReportOneWidthPerColumn) {
  workbook wb;
  worksheet& ws = wb.add_sheet("S");
  ws.add_column_range({2, 4, 20.0, false});
  ws.add_column_range({6, 6, 9.0, true});
  EXPECT_FALSE(ws.column_width(1));
  EXPECT_EQ(ws.column_width(3), 20.0);
  EXPECT_FALSE(ws.column_width(5));
  EXPECT_TRUE(ws.column_hidden(6));
  ws.set_column_width(3, 7.5);  // splits 2-4
  EXPECT_EQ(ws.column_width(2), 20.0);
  EXPECT_EQ(ws.column_width(3), 7.5);
  EXPECT_EQ(ws.column_width(4), 20.0);
  ws.add_column_range({1, 16384, 11.0, false});  // a later range overrides
  EXPECT_EQ(ws.column_width(3), 11.0);
  EXPECT_EQ(ws.columns().size(), 1u);
  // Hiding B must split the single range 1-16384, or column 3 would be hidden too.
  ws.set_column_hidden("B", true);
  EXPECT_TRUE(ws.column_hidden(2));
  EXPECT_FALSE(ws.column_hidden(3));
}

TEST(StyleTable, InternsEqualStylesOnce) {
  style_table t;
  cell_style bold;
  bold.fnt.bold = true;
  cell_style grey_fill;
  grey_fill.fil = fill::solid(rgb_color("C0C0C0"));
  EXPECT_EQ(t.intern(cell_style{}), 0u);
  auto a = t.intern(bold), b = t.intern(grey_fill);
  EXPECT_NE(a, b);
  EXPECT_EQ(t.intern(bold), a);
  // Three entries: the default at index 0, bold and grey; interning bold again added none.
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.get(999), t.get(0));  // out of range reads as the default
}

TEST(CellRef, LettersAndNames) {
  EXPECT_EQ(column_letters(1), "A");
  EXPECT_EQ(column_letters(26), "Z");
  EXPECT_EQ(column_letters(27), "AA");
  EXPECT_EQ(column_letters(16384), "XFD");
  EXPECT_THROW(column_letters(16385), xlsx_error);
  EXPECT_THROW(column_letters(0), xlsx_error);
  EXPECT_EQ(column_number("XFD"), 16384);
  EXPECT_THROW(column_number("XFE"), xlsx_error);
  EXPECT_EQ(cell_name(5, 14), "N5");
  cell_pos p;
  EXPECT_TRUE(parse_cell_name("$AB$12", p));
  EXPECT_EQ(p.row, 12);
  // Letters count in base 26 with A as 1: AB is 1 * 26 + 2 = 28. The dollar signs are skipped.
  EXPECT_EQ(p.col, 28);
  EXPECT_FALSE(parse_cell_name("A0", p));
  EXPECT_FALSE(parse_cell_name("XFE1", p));
  // One past the last row, 1,048,576; likewise XFE above is column 16,385, one past XFD.
  EXPECT_FALSE(parse_cell_name("A1048577", p));
  EXPECT_FALSE(parse_cell_name("1A", p));
}

}  // namespace
}  // namespace rowlark

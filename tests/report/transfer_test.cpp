/*
 * Checks the steps that carry source cells into a detail sheet: copying a cell or a row, merging a
 * pair of rows, aligning the leading columns and cutting long texts. The differences of a row pair
 * are worked out first, and their joined texts and changes are then handed to the copying and
 * merging calls. Row 0 stands for a missing side. Copied styles go through one cache tied to the
 * report workbook, so sources with equal styles end up sharing an entry there.
 */
#include "report/transfer.h"

#include <gtest/gtest.h>

#include "engine/constants.h"

namespace rowlark {
namespace {

const std::string mark = change_mark;

class Transfer : public ::testing::Test {
 protected:
  column_set difference;  // the columns of the joined texts: every one unless a test says

  // Two one-row source sheets and an empty target in its own workbook.
  workbook lwb, rwb;
  worksheet& l = lwb.add_sheet("L");
  worksheet& r = rwb.add_sheet("R");
  std::unique_ptr<workbook> out = workbook::create();
  worksheet& t = out->sheet(0);
  // The cache is built from *out, so it must be declared after the report workbook.
  style_cache styles{*out};

  // The differences of L row `lrow` (0: none) against R row `rrow`, over `columns` columns.
  row_difference diff(int lrow, int rrow, int columns) const {
    aligned_pair pair;
    pair.left = &l;
    pair.right = &r;
    pair.difference = difference;
    pair.columns = columns;
    // Both sheets are given even for a one-sided row; the row number 0 alone says that a side is
    // missing.
    return differences(pair, {lrow, rrow});
  }
  // Merges L row `lrow` with R row `rrow` (either 0: none) into detail row `row` from column
  // `first`, as a detail row does; returns whether its differences flag it.
  bool merge(int lrow, int rrow, int row, int first, int columns) {
    const row_difference d = diff(lrow, rrow, columns);
    // Here a missing side is a null sheet as well as row 0, and the changes must come from the
    // same two rows and the same number of columns.
    merge_row({lrow ? &l : nullptr, lrow}, {rrow ? &r : nullptr, rrow}, {t, row, first, columns},
              d.changes, styles);
    return d.flagged;
  }

  const cell_style& tstyle(int row, int col) { return t.style(row, col); }
  std::string ttext(int row, int col) {
    auto* s = std::get_if<cell_text>(&t.value(row, col));
    return s ? s->str() : "<not text>";
  }
};

TEST_F(Transfer, CopyCarriesValueAndEveryStylePartIntoTheReportsOwnTable) {
  cell_style s;
  s.fnt.name.emplace("Meiryo");
  s.fnt.size = 9;
  s.fnt.italic = true;
  s.fil = fill::solid(rgb_color("FFEE00"));
  s.brd.left = {"thin", rgb_color("112233")};
  s.align.horizontal = "right";
  s.align.wrap_text = true;
  s.prot.locked = false;
  s.number_format = "yyyy/mm/dd";
  s.named_style = "Good";
  l.set_value(1, 1, date_only{2024, 5, 31});
  l.set_style(1, 1, s);

  copy_cell({l, 1, 1}, {t, 7, 9}, std::nullopt, styles);
  EXPECT_EQ(t.value(7, 9), cell_value(date_only{2024, 5, 31}));
  cell_style want = s;
  // Entry 0 of the report's style table supplies the name, so the source's "Good" must not come
  // across.
  want.named_style = out->styles.get(0).named_style;  // the cell style name stays the report's
  EXPECT_EQ(tstyle(7, 9), want);
  EXPECT_NE(&t.parent().styles, &lwb.styles);

  // A replacement value keeps everything but the alignment, which becomes shrink-to-fit alone.
  copy_cell({l, 1, 1}, {t, 8, 9}, std::string("x"), styles);
  EXPECT_EQ(ttext(8, 9), "x");
  want.align = alignment{};
  // The source's right alignment and wrapping are dropped, not combined with shrink-to-fit.
  want.align.shrink_to_fit = true;
  EXPECT_EQ(tstyle(8, 9), want);
}

// The target's bold survives because the source cell has no style of its own; only the value
// moves.
TEST_F(Transfer, UnstyledSourceLeavesTheTargetStyleAlone) {
  cell_style mine;
  mine.fnt.bold = true;
  t.set_style(2, 2, mine);
  l.set_value(1, 1, std::int64_t{4});
  copy_cell({l, 1, 1}, {t, 2, 2}, std::nullopt, styles);
  EXPECT_EQ(t.value(2, 2), cell_value(std::int64_t{4}));
  EXPECT_EQ(tstyle(2, 2), mine);
  // Nothing to copy onto nothing stores nothing.
  copy_cell({l, 1, 5}, {t, 2, 5}, std::nullopt, styles);
  EXPECT_EQ(t.find(2, 5), nullptr);
}

TEST_F(Transfer, CopiesShareOneReportStylePerSourceStyle) {
  cell_style s;
  s.fnt.size = 14;
  for (int c = 1; c <= 50; ++c) {
    l.set_value(1, c, std::int64_t{c});
    l.set_style(1, c, s);
  }
  std::size_t before = out->styles.size();
  const auto joined = diff(1, 0, 50).left_joined;
  for (int row = 1; row <= 20; ++row) copy_row({&l, 1}, {t, row, 3, 50}, 2, joined, styles);
  // A thousand copied cells add a single style to the report.
  EXPECT_EQ(out->styles.size(), before + 1);
  EXPECT_EQ(t.style_id(1, 10), t.style_id(20, 40));
}

TEST_F(Transfer, RowCopyWritesRowNumberAndJoinedTextOverTheDifferenceColumns) {
  l.set_value(4, 1, std::string("x"));
  l.set_value(4, 2, std::string("y"));
  l.set_value(4, 3, std::string("z"));
  l.set_value(4, 5, 2.5);  // column 4 is empty; 6 lies beyond the sheet
  auto joined = diff(4, 0, 6).left_joined;
  ASSERT_TRUE(joined);
  // Column 4 is empty and column 6 lies beyond the sheet, and each adds one space: "x", "y", "z",
  // " ", "2.5", " ".
  EXPECT_EQ(*joined, "xyz 2.5 ");
  copy_row({&l, 4}, {t, 5, 15, 6}, 2, joined, styles);
  EXPECT_EQ(ttext(5, 2), "xyz 2.5 ");
  // The source row number goes into the column just before the region, 15 - 1 = 14.
  EXPECT_EQ(t.value(5, 14), cell_value(std::int64_t{4}));
  EXPECT_EQ(ttext(5, 15), "x");
  EXPECT_EQ(t.value(5, 19), cell_value(2.5));

  // The set now names column 2 alone, so the joined text shrinks to "y"; a missing L row has no
  // joined text at all, which differs from an empty one.
  difference = {false, {2}};
  EXPECT_EQ(diff(4, 0, 6).left_joined, std::optional<std::string>("y"));
  EXPECT_EQ(diff(0, 4, 6).left_joined, std::nullopt);
  copy_row({nullptr, 4}, {t, 7, 15, 6}, 2, std::nullopt, styles);
  EXPECT_EQ(t.find(7, 2), nullptr);
}

TEST_F(Transfer, MergedCellsOfAPairedRow) {
  struct merge_case {
    cell_value left, right;
    const char* text;  // nullptr: an unchanged copy of the L cell
  };
  // Equality goes by value across numbers and booleans, so 1 and 1.0, or true and 1, are
  // unchanged, while the number 1 and the text "1" differ although they print alike.
  const merge_case cases[] = {
      {std::string("abc"), std::string("abd"), "abc\n \u21D2 \nabd"},
      {cell_value{}, std::int64_t{5}, "\n \u21D2 \n5"},
      {std::int64_t{5}, cell_value{}, "5\n \u21D2 \n"},
      {std::int64_t{1}, 1.0, nullptr},
      {std::int64_t{1}, std::string("1"), "1\n \u21D2 \n1"},
      {true, std::int64_t{1}, nullptr},
      {date_only{2024, 1, 2}, date_only{2024, 1, 3}, "2024-01-02\n \u21D2 \n2024-01-03"},
  };
  cell_style numfmt;
  numfmt.number_format = "0.00";
  numfmt.fnt.size = 20;
  int c = 1;
  for (const auto& k : cases) {
    l.set_value(3, c, k.left);
    l.set_style(3, c, numfmt);
    r.set_value(9, c, k.right);
    ++c;
  }
  // After the loop c is 8, so seven columns are merged at 30 to 36, with the L row number at 29
  // and the R row number at 37.
  merge(3, 9, 5, 30, c - 1);
  EXPECT_EQ(t.value(5, 29), cell_value(std::int64_t{3}));
  EXPECT_EQ(t.value(5, 30 + c - 1), cell_value(std::int64_t{9}));
  for (int i = 0; i < c - 1; ++i) {
    SCOPED_TRACE(i);
    const cell_style& s = tstyle(5, 30 + i);
    // The L cell's number format survives even where the value is replaced by text; the font does
    // not, so the size of 20 is gone from changed cells.
    EXPECT_EQ(s.number_format, "0.00");
    if (!cases[i].text) {
      EXPECT_EQ(t.value(5, 30 + i), cases[i].left);
      EXPECT_EQ(s.fnt.size, 20);
      EXPECT_TRUE(s.fil.pattern.empty());
      continue;
    }
    EXPECT_EQ(ttext(5, 30 + i), cases[i].text);
    EXPECT_EQ(s.fil, fill::solid(rgb_color("B09EB9")));
    EXPECT_EQ(s.fnt, change_font());
    EXPECT_TRUE(s.fnt.bold);
    EXPECT_FALSE(s.fnt.size);
    alignment shrink;
    shrink.shrink_to_fit = true;
    EXPECT_EQ(s.align, shrink);
  }
}

TEST_F(Transfer, OneSidedRowsHighlightEveryCellAndNumberOnlyTheirSide) {
  r.set_value(2, 1, std::string("new"));
  r.set_value(2, 3, std::int64_t{7});
  EXPECT_TRUE(merge(0, 2, 5, 20, 3));
  // The region covers columns 20 to 22, which leaves 19 for the L row number and 23 for the R one;
  // the missing side's cell is not even created.
  EXPECT_EQ(t.find(5, 19), nullptr);  // no L row number
  EXPECT_EQ(t.value(5, 23), cell_value(std::int64_t{2}));
  EXPECT_EQ(ttext(5, 20), mark + "new");
  EXPECT_TRUE(is_empty(t.value(5, 21)));
  EXPECT_EQ(tstyle(5, 21).fil, change_fill());  // empty, yet filled and bold
  EXPECT_TRUE(tstyle(5, 21).fnt.bold);
  // No text was written here, so the alignment that comes with a replacement text is not applied.
  EXPECT_FALSE(tstyle(5, 21).align.shrink_to_fit);
  EXPECT_EQ(ttext(5, 22), mark + "7");

  l.set_value(6, 2, std::string("gone"));
  EXPECT_TRUE(merge(6, 0, 6, 20, 3));
  EXPECT_EQ(t.value(6, 19), cell_value(std::int64_t{6}));
  EXPECT_EQ(t.find(6, 23), nullptr);
  EXPECT_EQ(ttext(6, 21), "gone" + mark);
}

TEST_F(Transfer, OnlyTheDifferenceColumnsFlagYetEveryChangeIsHighlighted) {
  l.set_value(1, 1, std::string("same"));
  r.set_value(1, 1, std::string("same"));
  l.set_value(1, 2, std::string("ab"));
  r.set_value(1, 2, std::string("ac"));
  EXPECT_TRUE(merge(1, 1, 5, 20, 2));
  // Column 2 holds the change and the set now names column 1 only, so the row is not flagged.
  difference = {false, {1}};
  EXPECT_FALSE(merge(1, 1, 6, 20, 2));
  EXPECT_EQ(tstyle(6, 21).fil, change_fill());  // still highlighted
  // A set that names no column flags nothing, unlike the default set, which takes in every column.
  difference = {false, {}};
  EXPECT_FALSE(merge(1, 1, 7, 20, 2));
}

TEST_F(Transfer, LeadingColumnsAlignLeftAndTop) {
  t.set_value(5, 4, std::string("keep"));
  align_leading_columns(t, 5, styles);
  for (int c : {1, 4, 5, 6, 7}) {
    EXPECT_EQ(tstyle(5, c).align.horizontal, "left");
    EXPECT_EQ(tstyle(5, c).align.vertical, "top");
  }
  EXPECT_EQ(ttext(5, 4), "keep");
  // Column 2 is left out, so aligning must not create a cell there.
  EXPECT_EQ(t.find(5, 2), nullptr);
}

TEST(CellText, CutsAtTheCellLimitCountingUtf16Units) {
  EXPECT_EQ(fit_cell_text("abc"), "abc");
  std::string ascii(40000, 'a');
  EXPECT_EQ(fit_cell_text(ascii).size(), 32767u);
  // U+1F600 takes two units: 16383 of them fill 32766 units, and the next does not fit.
  std::string emoji;
  for (int i = 0; i < 16400; ++i) emoji += "\U0001F600";
  // A character outside the basic plane is kept or dropped whole: it takes four bytes in UTF-8 but
  // two of the 32767 units, so one unit stays unused.
  EXPECT_EQ(fit_cell_text(emoji).size(), 16383u * 4);
  std::string kana;
  for (int i = 0; i < 32768; ++i) kana += "\u3042";
  // These take three bytes but a single unit, so the limit is reached exactly and one of the 32768
  // is dropped.
  EXPECT_EQ(fit_cell_text(kana).size(), 32767u * 3);
}

}  // namespace
}  // namespace rowlark

/*
 * Builds detail sheets from small pairs of source sheets and checks cells, styles, tables, widths
 * and counts at fixed positions. The fixture owns the source workbooks and the report; a test
 * fills the sources, may set the column selection, then calls build, which passes everything on in
 * one input structure and keeps the returned counts. Data rows start at row 5, under a label row.
 * With n compared columns the L region starts at column 15, and the L, R and merged regions are n
 * wide, with a separator column before, between and after them, so expected column numbers shift
 * with n.
 */
#include "report/detail_sheet.h"

#include <gtest/gtest.h>

#include "diag/dlog.h"
#include "engine/constants.h"
#include "report/transfer.h"
#include "tests/engine/engine_test_base.h"
#include "tests/support/test_support.h"
#include "xlsx/model/cell_ref.h"

namespace rowlark {
namespace {

using row_values = std::vector<cell_value>;

void put_rows(worksheet& ws, const std::vector<row_values>& rows) {
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      if (!is_empty(rows[r][c]))
        ws.set_value(static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows[r][c]);
}

cell_value txt(const char* s) {
  return std::string(s);
}

// The workbooks stand before the references to their sheets because members are initialised in the
// order of declaration. The table names live in the fixture too, so their numbering runs on when a
// test builds a second sheet.
class DetailSheet : public testing::engine_test {
 protected:
  workbook lwb, rwb;
  worksheet& l = lwb.add_sheet("Left");
  worksheet& r = rwb.add_sheet("Right");
  std::unique_ptr<workbook> report = workbook::create();
  worksheet& t = report->add_sheet("sh00");

  column_selection columns;  // every column unless a test says
  table_names names;
  pair_counts counts;

  // The detail sheet of the pair (l, r), as a run would build it.
  void build(double threshold = 1.0, char sep = '/') {
    counts = build_detail_sheet(t, input(&l, &r, "Left", threshold, sep), names);
  }
  // Either sheet may be null for a one-sided comparison. The column selection comes from the
  // fixture, so a test must set it before this call.
  detail_sheet_input input(const worksheet* left, const worksheet* right, const char* left_name,
                           double threshold = 1.0, char sep = '/') const {
    detail_sheet_input in;
    in.left = left;
    in.right = right;
    in.left_path = "/data/a.xlsx";
    in.right_path = "/data/b.xlsx";
    in.left_name = left_name;
    in.right_name = "Right";
    in.threshold = threshold;
    in.columns = columns;
    in.separator = sep;
    return in;
  }
  std::string text(int row, int col) const {
    auto* s = std::get_if<cell_text>(&t.value(row, col));
    // The marker makes a wrong cell type fail the text comparison readably instead of
    // dereferencing null.
    return s ? s->str() : "<not text>";
  }
  bool highlighted(int row, int col) const { return t.style(row, col).fil == change_fill(); }
  bool grey(int row, int col) const {
    return t.style(row, col).fil == fill::solid(rgb_color("C0C0C0"));
  }
};

// Three columns put L at 15 to 17, R at 19 to 21 and the merged cells at 23 to 25, with separators
// at 14, 18, 22 and 26.
TEST_F(DetailSheet, IdenticalOneRowSheetsGiveTheFullLayout) {
  put_rows(l, {{txt("a"), std::int64_t{2}, txt("c")}});
  put_rows(r, {{txt("a"), std::int64_t{2}, txt("c")}});
  build();

  EXPECT_EQ(text(1, 1), "rowlark 比較・差分結果 詳細シート");
  EXPECT_EQ(t.style(1, 1).fnt.size, 22);
  EXPECT_TRUE(t.style(1, 1).fnt.bold);
  EXPECT_EQ(
      text(1, 18),
      "ファイル名(L): /data/a.xlsx / ファイル名(R): /data/b.xlsx @ Created by rowlark v.1.03. "
      "threshold=1.0. target_columns=\"\".");
  EXPECT_EQ(t.style(1, 18).named_style, "Hyperlink");
  EXPECT_EQ(text(3, 1), "#");
  EXPECT_EQ(t.style(3, 1).named_style, "Hyperlink");
  font plain18;
  plain18.size = 18;
  EXPECT_EQ(t.style(3, 1).fnt, plain18);
  ASSERT_EQ(t.hyperlinks.size(), 2u);
  EXPECT_EQ(t.hyperlinks[0].target, homepage);
  EXPECT_EQ(t.hyperlinks[1].location, "'rowlark'!A1");

  const char* heads[] = {"結合文字(L)", "結合文字(R)", "check1", "check2", "差分有無", "差分理由"};
  for (int c = 2; c <= 7; ++c) EXPECT_EQ(text(3, c), heads[c - 2]);
  EXPECT_EQ(text(3, 15), "Left");
  EXPECT_EQ(text(3, 19), "Right");
  EXPECT_EQ(text(3, 23), "Left ⇒ Right");
  EXPECT_TRUE(t.style(3, 23).fnt.bold);
  EXPECT_EQ(t.style(3, 14).fnt.col, rgb_color("C0C0C0"));
  for (int c = 1; c <= 25; ++c) {
    EXPECT_EQ(text(4, c), "label" + std::to_string(c));
    EXPECT_TRUE(grey(4, c) && grey(2, c)) << c;
  }
  // Column 26 is the closing separator and lies outside the table, which ends at Y, column 25.
  EXPECT_TRUE(is_empty(t.value(4, 26)));
  EXPECT_EQ(t.row(2)->height, 2.0);

  // The data row.
  ASSERT_NE(t.formula(5, 1), nullptr);
  // The formula numbers the data rows from 1, and the value stored beside it must agree: row 5
  // gives 5 - 4 = 1.
  EXPECT_EQ(*t.formula(5, 1), "ROW() - 4");
  EXPECT_EQ(t.value(5, 1), cell_value(std::int64_t{1}));
  EXPECT_EQ(text(5, 2), "a2c");
  EXPECT_EQ(text(5, 3), "a2c");
  EXPECT_EQ(text(5, 6), "");
  EXPECT_EQ(text(5, 8), "1.00");
  for (int c = 23; c <= 25; ++c) EXPECT_FALSE(highlighted(5, c));
  EXPECT_EQ(t.value(5, 14), cell_value(std::int64_t{1}));
  EXPECT_EQ(t.value(5, 26), cell_value(std::int64_t{1}));
  for (int c : {1, 4, 5, 6, 7}) EXPECT_EQ(t.style(5, c).align.vertical, "top");
  for (int c : {14, 18, 22}) EXPECT_TRUE(grey(3, c) && grey(5, c)) << c;
  for (int row = 1; row <= 5; ++row) EXPECT_TRUE(grey(row, 26)) << row;
  EXPECT_FALSE(grey(1, 14));

  ASSERT_EQ(t.tables.size(), 1u);
  EXPECT_EQ(t.tables[0].display_name, "t_table1");
  EXPECT_EQ(t.tables[0].style_name, "s_table2");
  EXPECT_EQ(t.tables[0].ref, "A4:Y5");
  EXPECT_FALSE(t.tables[0].show_first_column || t.tables[0].show_last_column);
  EXPECT_TRUE(t.tables[0].show_row_stripes && t.tables[0].show_column_stripes);
  // Freezing at N5 keeps rows 1 to 4 and columns A to M in view.
  EXPECT_EQ(t.frozen_at, "N5");
  ASSERT_EQ(t.conditional_formats.size(), 2u);
  // The formula is relative to the first cell of the range, so O5 is compared with S5, P5 with T5
  // and Q5 with U5; the second rule looks back the same way.
  EXPECT_EQ(t.conditional_formats[0].ref, "O5:Q5");
  EXPECT_EQ(t.conditional_formats[0].formula, "S5");
  EXPECT_EQ(t.conditional_formats[1].ref, "S5:U5");
  EXPECT_EQ(t.conditional_formats[1].formula, "O5");
  for (const auto& f : t.conditional_formats) {
    EXPECT_EQ(f.op, "notEqual");
    EXPECT_TRUE(f.stop_if_true);
    EXPECT_EQ(f.dxf_fill, change_fill());
    EXPECT_EQ(f.dxf_font, change_font());
  }

  for (int c = 1; c <= 16; ++c)
    EXPECT_EQ(t.column_hidden(c), c == 2 || c == 3 || (c >= 8 && c <= 13));
  EXPECT_EQ(t.column_width(1), 5.0);
  EXPECT_EQ(t.column_width(6), 3.0);
  EXPECT_EQ(t.column_width(7), 15.0);
  for (int c : {14, 18, 22, 26}) EXPECT_EQ(t.column_width(c), 5.0);
}

TEST_F(DetailSheet, InsertedAndDeletedRowsStandAlone) {
  put_rows(l, {{txt("k1"), txt("a")}, {txt("k2"), txt("b")}, {txt("gone")}, {txt("k3")}});
  put_rows(r, {{txt("k1"), txt("a")}, {txt("new"), txt("n")}, {txt("k2"), txt("b")}, {txt("k3")}});
  build();
  // k1 | (none, new) | k2 | (gone, none) | k3
  EXPECT_EQ(t.rows().size(), 9u);
  EXPECT_EQ(counts.left_rows, 4u);
  EXPECT_EQ(counts.right_rows, 4u);
  // The counts must add up: 3 identical and 1 left-only make the 4 left rows, 3 and 1 right-only
  // the 4 right rows, and the two lone rows are the flagged ones.
  EXPECT_EQ(counts.identical, 3u);
  EXPECT_EQ(counts.similar, 0u);
  EXPECT_EQ(counts.left_only, 1u);
  EXPECT_EQ(counts.right_only, 1u);
  EXPECT_EQ(counts.flagged, 2u);
  EXPECT_EQ(text(5, 6), "");
  EXPECT_EQ(text(5, 8), "1.00");

  // The inserted R row: C and the R region, B unwritten, flagged, no similarity.
  EXPECT_EQ(t.find(6, 2), nullptr);
  EXPECT_EQ(text(6, 3), "newn");
  EXPECT_EQ(text(6, 6), "x");
  EXPECT_EQ(t.find(6, 8), nullptr);
  EXPECT_EQ(t.find(6, 14)->value, cell_value{});  // grey, but no L row number
  EXPECT_EQ(t.value(6, 17), cell_value(std::int64_t{2}));
  EXPECT_EQ(text(6, 18), "new");
  EXPECT_EQ(t.value(6, 20), cell_value{});  // no L row number before the merged region
  EXPECT_EQ(t.value(6, 23), cell_value(std::int64_t{2}));
  EXPECT_TRUE(highlighted(6, 21) && highlighted(6, 22));
  // The mark takes the place of the missing side: before the text for an inserted row, after it
  // for the deleted row below.
  EXPECT_EQ(text(6, 21), std::string(change_mark) + "new");

  EXPECT_EQ(text(7, 8), "1.00");
  // The sheet is two columns wide and this row fills one, so the empty second cell adds the
  // trailing space.
  EXPECT_EQ(text(8, 2), "gone ");
  EXPECT_EQ(t.find(8, 3), nullptr);
  EXPECT_EQ(text(8, 6), "x");
  EXPECT_EQ(t.value(8, 20), cell_value(std::int64_t{3}));
  EXPECT_EQ(t.value(8, 23), cell_value{});
  EXPECT_EQ(text(8, 21), "gone" + std::string(change_mark));
  EXPECT_TRUE(highlighted(8, 22));  // empty, highlighted all the same
  EXPECT_EQ(t.value(9, 1), cell_value(std::int64_t{5}));
  EXPECT_EQ(t.tables[0].ref, "A4:V9");
  EXPECT_EQ(t.conditional_formats[0].ref, "O5:P9");
}

// "ab" + "c" and "a" + "bc" both join to "abc", and the number 1 reads like the text "1", so the
// similarity is 1.00. Only the comparison cell by cell can flag these rows.
TEST_F(DetailSheet, ChangesTheJoinedTextsCannotSeeStillFlagTheRow) {
  put_rows(l, {{txt("ab"), txt("c")}, {std::int64_t{1}}, {txt("same")}});
  put_rows(r, {{txt("a"), txt("bc")}, {txt("1")}, {txt("same")}});
  build();
  for (int row : {5, 6}) {
    EXPECT_EQ(text(row, 2), text(row, 3)) << row;
    EXPECT_EQ(text(row, 6), "x") << row;
    EXPECT_EQ(text(row, 8), "1.00") << row;
    EXPECT_TRUE(highlighted(row, 21)) << row;
  }
  EXPECT_EQ(text(7, 6), "");
}

TEST_F(DetailSheet, DifferenceHalfLimitsTheFlagButNotTheHighlighting) {
  put_rows(l, {{txt("id1"), txt("old")}, {txt("id2"), txt("x")}});
  put_rows(r, {{txt("id1"), txt("new")}, {txt("ID2"), txt("x")}});
  // The half before the slash chooses the key columns and the half after it the difference
  // columns, so rows pair by A while the joined texts hold B alone.
  columns = select_columns("A/B");
  build(0.5, '\\');
  EXPECT_EQ(text(5, 2), "old");
  EXPECT_EQ(text(5, 6), "x");
  EXPECT_EQ(text(5, 8), "0.00");
  // Keys over A pair "id2" with "ID2" at 0.5 (ratio 2/6 fails; so they stand alone).
  ASSERT_EQ(t.rows().size(), 7u);
  EXPECT_EQ(text(6, 6), "x");
  EXPECT_EQ(text(1, 18).find("ファイル名(L): \\data\\a.xlsx / ファイル名(R): \\data\\b.xlsx"), 0u);
  EXPECT_NE(text(1, 18).find("threshold=0.5. target_columns=\"A/B\"."), std::string::npos);
}

// A text of no characters adds nothing to a key or a joined text, an empty cell adds a space,
// so the two rows differ; the copy stays a text cell.
TEST_F(DetailSheet, ZeroLengthTextIsATextNotAnEmptyCell) {
  put_rows(l, {{txt("a"), txt(""), txt("b")}, {txt("same")}});
  put_rows(r, {{txt("a"), cell_value{}, txt("b")}, {txt("same")}});
  build(0.5);
  EXPECT_EQ(text(5, 2), "ab");
  EXPECT_EQ(text(5, 3), "a b");
  EXPECT_EQ(text(5, 6), "x");
  // "ab" and "a b" share two characters out of 2 + 3, so the ratio is 2 * 2 / 5 = 0.80, above the
  // threshold of 0.5 that lets them pair.
  EXPECT_EQ(text(5, 8), "0.80");
  EXPECT_EQ(t.value(5, 16), cell_value{std::string()});  // the L copy: a text
  EXPECT_EQ(t.value(5, 20), cell_value{});               // the R copy: empty
  EXPECT_EQ(text(5, 24), change_mark);                   // "" against nothing
  EXPECT_TRUE(highlighted(5, 24));
  EXPECT_EQ(text(6, 6), "");
}

TEST_F(DetailSheet, SimilaritiesRoundHalfToEven) {
  put_rows(l, {{txt("a")}, {txt("abc")}});
  put_rows(r, {{txt("aXXXXXXXXXXXXXX")}, {txt("abcXXXXXXXXXX")}});
  // The threshold must lie below 0.125, or the first pair would split into lone rows with no
  // similarity to round. Both ratios are exact in binary, so they are true ties: 0.12 and 0.38 end
  // in the even digit.
  build(0.1);
  EXPECT_EQ(counts.similar, 2u);
  EXPECT_EQ(counts.flagged, 2u);
  EXPECT_EQ(text(5, 8), "0.12");  // 2 * 1 / 16 = 0.125
  EXPECT_EQ(text(6, 8), "0.38");  // 2 * 3 / 16 = 0.375
}

TEST_F(DetailSheet, EqualCellsWithOtherTextsFlagWithoutHighlighting) {
  put_rows(l, {{txt("a"), std::int64_t{2}, txt("c")}});
  put_rows(r, {{txt("a"), 2.0, txt("c")}});
  // The ratio is 2 * 3 / (3 + 5) = 0.75, so 0.7 still pairs the rows. The integer 2 and the double
  // 2.0 count as equal cells, and the flag comes from the joined texts alone.
  build(0.7);
  EXPECT_EQ(text(5, 8), "0.75");  // "a2c" against "a2.0c"
  EXPECT_EQ(text(5, 6), "x");
  for (int c = 23; c <= 25; ++c) EXPECT_FALSE(highlighted(5, c));
}

TEST_F(DetailSheet, TablesCountOnAcrossSheets) {
  put_rows(l, {{txt("a")}});
  put_rows(r, {{txt("a")}});
  build();
  worksheet& second = report->add_sheet("sh01");
  build_detail_sheet(second, input(&l, nullptr, "Left"), names);
  // A sheet uses up two numbers, one for the table and one for its style: the first took 1 and 2,
  // this one takes 3 and 4, even without a right sheet.
  EXPECT_EQ(second.tables[0].display_name, "t_table3");
  EXPECT_EQ(second.tables[0].style_name, "s_table4");
  EXPECT_EQ(names.count(), 4);
}

TEST_F(DetailSheet, WidthsComeFromTheirOwnSheets) {
  put_rows(l, {{txt("a"), txt("b"), txt("c")}});
  put_rows(r, {{txt("a"), txt("b"), txt("c")}});
  l.default_column_width = 8.0;
  r.default_column_width = 8.0;
  l.set_column_width(1, 11.0);
  r.set_column_width(2, 22.0);
  build();
  // L region O:Q, R region S:U, merged region W:Y (from L).
  const std::optional<double> want[] = {11, 8, 8, 5, 8, 22, 8, 5, 11, 8, 8};
  // The 22 set on the right sheet's column B shows up in the R region only; the 5s are separators.
  for (int c = 15; c <= 25; ++c) EXPECT_EQ(t.column_width(c), want[c - 15]) << c;
}

TEST_F(DetailSheet, ComparisonsTheReportCannotHoldFailBeforeAnyRow) {
  // The closing separator falls at 14 + 3 * (n + 1): 5456 columns give 16385, one more than the
  // 16384 that end at XFD, while 5455 give 16382.
  l.set_value(1, 5456, txt("far"));  // the trailing separator would lie beyond XFD
  EXPECT_THROW(build(), report_limit_error);
  EXPECT_TRUE(t.rows().empty());

  workbook tall_wb;
  worksheet& tall = tall_wb.add_sheet("tall");
  // Data starts at row 5, so as many data rows as a sheet has rows cannot fit under the heading.
  tall.set_value(max_rows, 1, txt("end"));  // every row but the first stands alone
  worksheet& t2 = report->add_sheet("sh01");
  EXPECT_THROW(build_detail_sheet(t2, input(&tall, &r, "tall"), names), report_limit_error);
  EXPECT_TRUE(t2.rows().empty());
}

// A sheet that only reaches far costs what its cells cost until the budget says no: refused
// before the keys, whose size follows the extent.
TEST_F(DetailSheet, ASheetReachingFarIsRefusedBeforeAnyWork) {
  workbook far_wb;
  worksheet& far = far_wb.add_sheet("far");
  // Column 5455 still fits the sheet's width, so the refusal comes from the number of cells: at
  // most 100000 + 1 rows, if nothing pairs, times 16382 columns.
  far.set_value(100000, 5455, txt("x"));  // HAU100000
  put_rows(r, {{txt("a")}});
  try {
    build_detail_sheet(t, input(&far, &r, "far"), names);
    FAIL() << "built";
  } catch (const report_limit_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "far / Right: 詳細シートのセル数が最大 1638216382（最大 100001 行 × 16382 列。L は "
              "A1:HAU100000、R は A1:A1）となり、上限 536870912 を超えます");
  }
  EXPECT_TRUE(t.rows().empty());
  // The refusal must come before any table name is taken, so that the numbering of later sheets
  // has no gap.
  EXPECT_EQ(names.count(), 0);
}

TEST(ShownPath, ReplacesEverySlash) {
  // Text other than the slashes, such as the colon and the space, passes through unchanged.
  EXPECT_EQ(shown_path("C:/Users/a b/x.xlsx", '\\'), "C:\\Users\\a b\\x.xlsx");
  EXPECT_EQ(shown_path("/tmp/x.xlsx", '/'), "/tmp/x.xlsx");
}

}  // namespace
}  // namespace rowlark

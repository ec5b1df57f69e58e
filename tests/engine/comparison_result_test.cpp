#include "engine/comparison_result.h"

#include <gtest/gtest.h>

#include "engine/constants.h"
#include "xlsx/model/workbook.h"

namespace rowlark {
namespace {

using row_values = std::vector<cell_value>;

void put_row(worksheet& ws, int row, const row_values& values) {
  for (std::size_t c = 0; c < values.size(); ++c)
    if (!is_empty(values[c])) ws.set_value(row, static_cast<int>(c) + 1, values[c]);
}

cell_value txt(std::string_view s) {
  return std::string(s);
}

// The texts of a change as the report shows them, "-" for none.
std::string shown(const row_difference& d) {
  std::string out;
  for (const cell_change& c : d.changes) {
    auto t = change_text(c);
    out += std::to_string(c.column) + "=" + (t ? *t : std::string("-")) + ";";
  }
  return out;
}

// One aligned row of two one-row sheets, over the difference columns `columns` ("" for all).
struct row_case {
  const char* name;
  row_values left, right;  // empty: the side has no row
  const char* columns;
  bool flagged;
  std::string changes;
  std::optional<double> similarity;
};

TEST(RowDifferences, FlagChangesAndSimilarityOfOneRow) {
  const std::string m = change_mark;
  const row_case cases[] = {
      {"identical", {txt("a"), std::int64_t{1}}, {txt("a"), std::int64_t{1}}, "", false, "", 1.0},
      {"one cell changed",
       {txt("a"), std::int64_t{450000}},
       {txt("a"), std::int64_t{470000}},
       "",
       true,
       "2=450000" + m + "470000;",
       12.0 / 14},
      // Column A only decides the flag; the change of B is still shown.
      {"change outside the difference columns",
       {txt("a"), txt("b")},
       {txt("a"), txt("c")},
       "/A",
       false,
       "2=b" + m + "c;",
       1.0},
      // The joined texts agree ("1" both), the cells do not: a number against a text.
      {"number against text", {std::int64_t{1}}, {txt("1")}, "", true, "1=1" + m + "1;", 1.0},
      {"emptied cell", {txt("a"), txt("b")}, {txt("a")}, "", true, "2=b" + m + ";", 0.5},
      {"left only", {txt("a"), {}}, {}, "", true, "1=a" + m + ";2=-;", std::nullopt},
      {"right only", {}, {{}, txt("z")}, "", true, "1=-;2=" + m + "z;", std::nullopt},
  };
  for (const row_case& c : cases) {
    SCOPED_TRACE(c.name);
    workbook lwb, rwb;
    worksheet& l = lwb.add_sheet("L");
    worksheet& r = rwb.add_sheet("R");
    put_row(l, 1, c.left.empty() ? row_values{txt("pad")} : c.left);
    put_row(r, 1, c.right.empty() ? row_values{txt("pad")} : c.right);
    aligned_pair pair;
    pair.left = &l;
    pair.right = &r;
    pair.difference = select_columns(c.columns).difference;
    pair.columns = 2;
    const output_row row{c.left.empty() ? 0 : 1, c.right.empty() ? 0 : 1};
    const row_difference d = differences(pair, row);
    EXPECT_EQ(d.flagged, c.flagged);
    EXPECT_EQ(shown(d), c.changes);
    if (c.similarity) {
      ASSERT_TRUE(d.similarity);
      EXPECT_NEAR(*d.similarity, *c.similarity, 0.01);
    } else {
      EXPECT_FALSE(d.similarity);
    }
    EXPECT_EQ(d.left_joined.has_value(), row.left != 0);
    EXPECT_EQ(d.right_joined.has_value(), row.right != 0);
  }
}

TEST(AlignSheets, RowsAndCountsOfAnInsertedAndADeletedRow) {
  workbook lwb, rwb;
  worksheet& l = lwb.add_sheet("L");
  worksheet& r = rwb.add_sheet("R");
  const char* left_keys[] = {"a", "b", "c"};
  const char* right_keys[] = {"a", "c", "d"};
  for (int row = 1; row <= 3; ++row) {
    put_row(l, row, {txt(left_keys[row - 1]), txt("x")});
    put_row(r, row, {txt(right_keys[row - 1]), txt("x")});
  }
  const aligned_pair pair = align_sheets(&l, &r, 1.0, column_selection{});
  std::string rows;
  for (const output_row& o : pair.rows)
    rows += std::to_string(o.left) + "/" + std::to_string(o.right) + " ";
  EXPECT_EQ(rows, "1/1 2/0 3/2 0/3 ");
  EXPECT_EQ(pair.columns, 2);
  EXPECT_EQ(pair.counts.identical, 2u);
  EXPECT_EQ(pair.counts.left_only, 1u);
  EXPECT_EQ(pair.counts.right_only, 1u);
  EXPECT_EQ(pair.counts.left_rows, 3u);
}

}  // namespace
}  // namespace rowlark

/*
 * Checks how the rows of two sheets are paired, layer by layer: the similarity ratio of two texts,
 * the key text built from the cells of a row, one alignment step over two lists of keys, and the
 * walk that takes such steps until both lists are used up. Steps speak in zero-based list
 * positions with -1 for no row, while walk results are one-based row numbers with 0 for no
 * partner. The last test joins the layers by running sheets held in memory through keys into the
 * walk.
 */
#include <gtest/gtest.h>

#include "engine/align/alignment_step.h"
#include "engine/align/alignment_walk.h"
#include "engine/align/measure/alignment_ratio.h"
#include "engine/row_keys.h"
#include "engine/value_text.h"

namespace rowlark {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

// Distinct CJK characters, none of them in the other text of a case.
std::string distinct_chars(int n) {
  std::string s;
  for (int k = 0; k < n; ++k) {
    // The three-byte UTF-8 form below fits because the code points start at 0x4E00 and stay under
    // 0x10000 for the small n used here. For k = 0 the bytes are E4 B8 80.
    char32_t c = 0x4E00 + k;
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The order of a and b matters, since swapping them can change the ratio.
struct ratio_case {
  std::string a, b;
  double ratio;
  const char* why;
};

// The ratio is twice the matched characters over the sum of both lengths. For "abcdef" and
// "abcxef" the blocks abc and ef match 5 characters, giving 10 / 12.
TEST(SimilarityRatio, ValuesWorkedOutByHand) {
  // In the cases where b has 200 characters, a frequent character in b cannot start a block, but a
  // block may still grow over it. Five "a" against 200 match because the empty block at the start
  // of both texts grows to 5. In "ycccc" the leading y stops that growth, so the ratio falls to 0.
  const ratio_case cases[] = {
      {"", "", 1.0, "two empty texts"},
      {"a", "", 0.0, "one empty text"},
      {"", "abc", 0.0, "one empty text"},
      {"abc", "abc", 1.0, "identical"},
      {"abc", "xyz", 0.0, "nothing in common"},
      {"abcdef", "abcxef", 10.0 / 12, "blocks abc and ef"},
      {"cbb", "babca", 2.0 / 8, "c first in a leaves nothing on either side"},
      {"babca", "cbb", 4.0 / 8, "two blocks b"},
      {"xac", "acxyac", 4.0 / 9, "ac taken at its earliest place in b, leaving x unmatched"},
      {repeat("a", 100) + "b", "b" + repeat("a", 199), 2.0 / 301, "a is popular in b"},
      {"b" + repeat("a", 199), repeat("a", 100) + "b", 200.0 / 301, "b has 101 characters"},
      {repeat("a", 5), repeat("a", 200), 10.0 / 205, "empty block grown over popular a"},
      {"yccc", "ccc" + distinct_chars(197), 6.0 / 204, "c three times in 200 is not popular"},
      {"ycccc", "cccc" + distinct_chars(196), 0.0, "c four times in 200 is popular"},
      {"\U0001D49Cb", "\U0001D49Cc", 2.0 / 4, "non-BMP counts as one character"},
      {"\U0001F600\U0001F600", "\U0001F600", 2.0 / 3, "non-BMP counts as one character"},
      {"\u3042\u3044", "\u3044", 2.0 / 3, "three-byte characters"},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(similarity_ratio(c.a, c.b), c.ratio) << c.why;
}

TEST(SimilarityRatio, IsSimilarKeepsTheOrderOfItsTexts) {
  // The threshold is inclusive: this order scores exactly 4 / 8, the swapped one only 2 / 8.
  EXPECT_TRUE(is_similar("babca", "cbb", 0.50));
  EXPECT_FALSE(is_similar("cbb", "babca", 0.50));
  EXPECT_TRUE(is_similar("abcdef", "abcxef", 0.60));
  EXPECT_TRUE(is_similar("abc", "abc", 1.0));
  EXPECT_FALSE(is_similar("abc", "abd", 1.0));
  EXPECT_TRUE(is_similar("", "", 1.0));
}

class RowKeys : public ::testing::Test {
 protected:
  workbook wb;
  // Bound to a sheet inside wb, so wb must stay declared first: members are initialised in
  // declaration order.
  worksheet& ws = wb.add_sheet("S");
};

TEST_F(RowKeys, EmptyCellsAreSpacesAndTextsJoinWithoutBoundaries) {
  ws.set_value(1, 1, std::string("a"));
  ws.set_value(1, 3, std::int64_t{3});
  ws.set_value(2, 1, std::string("ab"));
  ws.set_value(2, 2, std::string("c"));
  ws.set_value(3, 1, std::string("a"));
  ws.set_value(3, 2, std::string("bc"));
  ws.set_value(4, 1, std::string(""));  // a text of length zero adds nothing
  ws.set_value(4, 2, 3.0);
  ws.at(5, 1);  // stored but empty
  ws.set_value(6, 1, std::string("a "));
  ws.set_value(6, 2, std::string("b"));
  ws.set_value(7, 1, std::string("a"));
  ws.set_value(7, 3, std::string("b"));
  EXPECT_EQ(sheet_extent(&ws).last_row, 7);
  EXPECT_EQ(sheet_extent(&ws).last_column, 3);
  // Each key covers all three columns of the extent, so short rows end in spaces. Rows 2 and 3 get
  // the same key from different cells, and rows 6 and 7 differ only by a trailing space.
  const std::vector<std::string> expected = {"a 3", "abc ", "abc ", "3.0 ", "   ", "a b ", "a b"};
  EXPECT_EQ(row_keys(&ws, {}), expected);
}

TEST_F(RowKeys, MatchHalfSelectsColumns) {
  ws.set_value(1, 1, std::string("a"));
  ws.set_value(1, 3, std::int64_t{3});
  ws.set_value(1, 4, true);
  EXPECT_EQ(row_key(&ws, 1, 4, {false, {1, 3}}), "a3");
  // A selected empty cell still adds its space, unlike an empty selection, which gives an empty
  // key.
  EXPECT_EQ(row_key(&ws, 1, 4, {false, {2}}), " ");
  EXPECT_EQ(row_key(&ws, 1, 4, {false, {}}), "");  // "," selects nothing at all
  // Column 0 matches no cell and adds nothing, not even a space.
  EXPECT_EQ(row_key(&ws, 1, 4, {false, {0, 1}}), "a");
  EXPECT_EQ(row_key(&ws, 1, 4, {true, {2}}), "a 3True");  // every column, whatever the list says
  EXPECT_EQ(row_key(&ws, 1, 4, select_columns("A,C").match), "a3");
}

TEST_F(RowKeys, AbsentSheetHasNoRows) {
  EXPECT_EQ(sheet_extent(nullptr).last_row, 0);
  EXPECT_EQ(sheet_extent(nullptr).last_column, 0);
  // Without a sheet the key is empty, not five spaces, even though five columns are asked for.
  EXPECT_EQ(row_key(nullptr, 1, 5, {}), "");
  EXPECT_TRUE(row_keys(nullptr, {}).empty());
  EXPECT_EQ(row_key(&ws, 9, 2, {}), "  ");  // a row past the stored ones is all empty cells
}

TEST(AlignmentStep, StepsReturnTheFlagOfTheirLastProbe) {
  const std::vector<std::string> l = {"a", "b", "c"}, r = {"a", "x", "b", "c"};
  // The inserted R row is found at (p, q+1), probed with flag 1.
  auto s = alignment_step(l, r, {1, 1, 0}, 1.0);
  // L "b" has its partner one place further on in R, so the step gives out R "x" alone and leaves
  // L waiting.
  EXPECT_EQ(s.left, -1);
  EXPECT_EQ(s.right, 1);
  EXPECT_EQ(s.direction, 1);
  // Continues from the step above: q has moved past "x", and the returned direction 1 goes back in
  // as the flag.
  s = alignment_step(l, r, {1, 2, 1}, 1.0);
  EXPECT_EQ(s.left, 1);
  EXPECT_EQ(s.right, 2);
  EXPECT_EQ(s.direction, 1);

  // With f = 0 and q at the last R row only (p, q) is probed, so the later L "b" is never seen.
  const std::vector<std::string> l2 = {"a", "b"}, r2 = {"b"};
  s = alignment_step(l2, r2, {0, 0, 0}, 1.0);
  EXPECT_EQ(s.left, 0);
  EXPECT_EQ(s.right, -1);
  EXPECT_EQ(s.direction, 1);
  s = alignment_step(l2, r2, {0, 0, 1}, 1.0);
  // Starting with flag 1 lets the search reach L "b", which equals R "b", so L "a" is given out
  // alone and R waits.
  EXPECT_EQ(s.left, 0);
  EXPECT_EQ(s.right, -1);
  EXPECT_EQ(s.direction, 0);  // the identical probe (1, 0) was made with flag 0

  // Keys are trimmed inside, so untrimmed ones pair too.
  const std::vector<std::string> l3 = {"a \u3000"}, r3 = {"a"};
  s = alignment_step(l3, r3, {0, 0, 0}, 1.0);
  EXPECT_EQ(s.left, 0);
  EXPECT_EQ(s.right, 0);

  // Both positions are past the end of their one-row lists, so neither side has a row to give.
  s = alignment_step(l3, r3, {1, 1, 1}, 1.0);
  EXPECT_EQ(s.left, -1);
  EXPECT_EQ(s.right, -1);
  EXPECT_EQ(s.direction, 1);
}

// Entries of l and r are the keys of rows 1, 2 and so on, and rows lists the expected pairs in
// output order.
struct walk_case {
  const char* name;
  std::vector<std::string> l, r;
  double threshold;
  std::vector<std::pair<int, int>> rows;
};

TEST(AlignmentWalk, EdgeCases) {
  // In each expected list every L row and every R row appears exactly once, in rising order,
  // whether paired or alone. A case added here should keep to that, since a lost or repeated row
  // would mean a wrong comparison.
  const walk_case cases[] = {
      {"identical sheets", {"a", "b", "c"}, {"a", "b", "c"}, 1.0, {{1, 1}, {2, 2}, {3, 3}}},
      {"row inserted in R before row 3",
       {"a", "b", "c", "d"},
       {"a", "b", "new", "c", "d"},
       1.0,
       {{1, 1}, {2, 2}, {0, 3}, {3, 4}, {4, 5}}},
      {"L row 3 deleted",
       {"a", "b", "c", "d"},
       {"a", "b", "d"},
       1.0,
       {{1, 1}, {2, 2}, {3, 0}, {4, 3}}},
      {"trailing empty cell", {"x", "a b"}, {"x", "a b "}, 1.0, {{1, 1}, {2, 2}}},
      {"edited row pairs when similar", {"abcdef", "k"}, {"abcxef", "k"}, 0.60, {{1, 1}, {2, 2}}},
      // The first step leaves flag 1, so the second probes only (L2, R1) before L runs out.
      {"edited row at 1.00 keeps the next rows apart",
       {"abcdef", "k"},
       {"abcxef", "k"},
       1.0,
       {{1, 0}, {2, 0}, {0, 1}, {0, 2}}},
      {"similar pair gives way to a later identical one",
       {"abcdef", "zzz"},
       {"abcxef", "abcdef"},
       0.60,
       {{0, 1}, {1, 2}, {2, 0}}},
      {"search stops at the end of a list",
       {"A", "B", "C"},
       {"A", "B", "X", "Y", "C"},
       1.0,
       {{1, 1}, {2, 2}, {3, 0}, {0, 3}, {0, 4}, {0, 5}}},
      {"ratio order: L babca, R cbb", {"babca"}, {"cbb"}, 0.50, {{1, 1}}},
      {"ratio order: L cbb, R babca", {"cbb"}, {"babca"}, 0.50, {{1, 0}, {0, 1}}},
      {"no column selected", {"", "", ""}, {"", ""}, 1.0, {{1, 1}, {2, 2}, {3, 0}}},
      {"empty R", {"a", "b", "c"}, {}, 1.0, {{1, 0}, {2, 0}, {3, 0}}},
      {"empty L", {}, {"a"}, 0.5, {{0, 1}}},
      {"no hit with p < q emits the R row",
       {"p", "q"},
       {"r", "p", "s"},
       1.0,
       {{0, 1}, {1, 2}, {0, 3}, {2, 0}}},
      {"ideographic space trimmed", {"a\u3000"}, {"a  "}, 1.0, {{1, 1}}},
      {"leading empty cell matters", {" a"}, {"a"}, 1.0, {{1, 0}, {0, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<int, int>> got;
    // Reduced to number pairs, so that the whole list can be compared at once, including its
    // order.
    for (const output_row& row : alignment_walk(c.l, c.r, c.threshold))
      got.emplace_back(row.left, row.right);
    EXPECT_EQ(got, c.rows) << c.name;
  }
}

// The same rows for two sheets built in memory, through the keys as the detail sheet builds them.
TEST_F(RowKeys, WalkOverSheetKeys) {
  // ws is used again after this second sheet is added, so the reference must outlive a later
  // add_sheet on the same workbook.
  worksheet& r = wb.add_sheet("R");
  for (int row = 1; row <= 4; ++row) ws.set_value(row, 1, std::int64_t{row});
  // R holds 1, 2 and 4 in rows 1 to 3, the value 4 moving up a row, as if L row 3 had been
  // deleted.
  for (int row : {1, 2, 4}) r.set_value(row == 4 ? 3 : row, 1, std::int64_t{row});
  r.set_value(1, 2, std::string(""));  // R's last column is 2: row 1 key "1" plus nothing
  // The L keys are "1" to "4", but R rows 2 and 3 give "2 " and "4 " because of the empty second
  // column. They still pair at threshold 1.0 because trailing spaces are trimmed before comparing.
  const auto rows = alignment_walk(row_keys(&ws, {}), row_keys(&r, {}), 1.0);
  std::vector<std::pair<int, int>> got;
  for (const output_row& row : rows) got.emplace_back(row.left, row.right);
  const std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 2}, {3, 0}, {4, 3}};
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace rowlark

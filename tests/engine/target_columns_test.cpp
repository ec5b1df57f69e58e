#include "engine/target_columns.h"

#include <gtest/gtest.h>

#include <climits>
#include <variant>

namespace rowlark {
namespace {

using cols = std::vector<long>;

// Both halves of a whole target-column text; a half that fails reads as its error text.
struct halves_case {
  const char* text;
  std::variant<cols, std::string> match, difference;
};

std::variant<cols, std::string> parsed(std::string_view half) {
  try {
    return parse_column_spec(half);
  } catch (const column_spec_error& e) {
    return std::string(e.what());
  }
}

std::string bad(std::string_view col) {
  return "不正な列指定: " + std::string(col);
}

TEST(TargetColumns, WholeTexts) {
  const halves_case cases[] = {
      {"", cols{}, cols{}},
      {"A:C", cols{1, 2, 3}, cols{}},
      {"a, c:E/b", cols{1, 3, 4, 5}, cols{2}},
      // The spaces around the slash stay: one ends the match half, one starts the other.
      {"A:C / B", bad("C "), bad(" B")},
      {"/B", cols{}, cols{2}},
      {"C:A", cols{1, 2, 3}, cols{}},
      {"AA", cols{27}, cols{}},
      {"AB:AC", cols{28, 29}, cols{}},
      {"A,,B", cols{1, 2}, cols{}},
      {",", cols{}, cols{}},
      {"A:", cols{0, 1}, cols{}},
      {"A/B/C", cols{1}, bad("B/C")},
      {"A:B:C", bad("B:C"), cols{}},
      {"A-C", bad("A-C"), cols{}},
      {"1", bad("1"), cols{}},
      {" A", bad(" A"), cols{}},
      {"A ", bad("A "), cols{}},
      {"A B", bad("A B"), cols{}},
      {"A\u3000,\u3000C", cols{1, 3}, cols{}},
      {"A\t:\u00A0C , \u2003b", cols{1, 2, 3}, cols{}},
      {"A\u200B,C", bad("A\u200B"), cols{}},  // a zero-width space is no whitespace
      {"D,b:c,B", cols{2, 3, 4}, cols{}},
      {"1:B", bad("1"), cols{}},
      {"\xFF", bad("\xFF"), cols{}},
  };
  for (const auto& c : cases) {
    const auto [match, difference] = split_by_slash(c.text);
    EXPECT_EQ(parsed(match), c.match) << c.text;
    EXPECT_EQ(parsed(difference), c.difference) << c.text;
  }
}

TEST(TargetColumns, SplitAtTheFirstSlash) {
  EXPECT_EQ(split_by_slash("A:C"), std::make_pair(std::string("A:C"), std::string()));
  EXPECT_EQ(split_by_slash("A/B/C"), std::make_pair(std::string("A"), std::string("B/C")));
  EXPECT_EQ(split_by_slash("/"), std::make_pair(std::string(), std::string()));
}

TEST(TargetColumns, LettersUpperCaseWithTheFullMapping) {
  EXPECT_EQ(col_letter_to_number(""), 0);
  EXPECT_EQ(col_letter_to_number("a"), 1);
  EXPECT_EQ(col_letter_to_number("Z"), 26);
  EXPECT_EQ(col_letter_to_number("xfd"), 16384);
  EXPECT_EQ(col_letter_to_number("\u00DF"), 19 * 26 + 19);             // "ß" is "SS"
  EXPECT_EQ(col_letter_to_number("\uFB00"), 6 * 26 + 6);               // the "ff" ligature is "FF"
  EXPECT_EQ(col_letter_to_number("\uFB01x"), (6 * 26 + 9) * 26 + 24);  // "ﬁ" is "FI"
  EXPECT_EQ(col_letter_to_number("\u0131\u017F"), 9 * 26 + 19);        // "ı" is "I", "ſ" is "S"
  EXPECT_THROW(col_letter_to_number("\uFF21"), column_spec_error);     // a full-width "A" stays one
  EXPECT_THROW(col_letter_to_number("\u01F0"), column_spec_error);     // "ǰ" is "J" and a caron
  // Malformed bytes are no letters, even those that would spell one if decoded loosely.
  for (const char* col : {"\xFF", "A\xC3", "\xC1\x81", "\xE0\x81\x81", "\xED\xA0\x80"})
    EXPECT_THROW(col_letter_to_number(col), column_spec_error) << col;
  EXPECT_EQ(parse_column_spec("\u00DF"), cols{513});
}

TEST(TargetColumns, ColumnsPastXfdStayBounded) {
  EXPECT_EQ(col_letter_to_number("ZZZZZZZZZZZZZZZZZZZZZZZZ"), LONG_MAX);
  EXPECT_THROW(col_letter_to_number("ZZZZZZZZZZZZZZZZZZZZZZZZ1"), column_spec_error);
  // Everything past XFD is kept as XFD + 1, which no sheet has.
  EXPECT_EQ(parse_column_spec("XFE"), cols{16385});
  EXPECT_EQ(parse_column_spec("ZZZZZZZZZZZZZZZZZZZZZZZZ:XFF"), cols{16385});
  const cols wide = parse_column_spec("A:ZZZZZZZZZZZZZZZZZZZZ,XFD");
  ASSERT_EQ(wide.size(), 16385u);
  EXPECT_EQ(wide.front(), 1);
  EXPECT_EQ(wide[16383], 16384);
  EXPECT_EQ(wide.back(), 16385);
}

}  // namespace
}  // namespace rowlark

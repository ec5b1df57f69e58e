#include "engine/value_text.h"

#include <gtest/gtest.h>

#include "engine/table_names.h"
#include "engine/threshold.h"

namespace rowlark {
namespace {

struct text_case {
  cell_value value;
  const char* text;
};

TEST(ValueText, EveryKind) {
  const text_case cases[] = {
      {std::string("abc"), "abc"},
      {std::int64_t{-42}, "-42"},
      {std::int64_t{0}, "0"},
      {3.0, "3.0"},
      {-2.5, "-2.5"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1.5e+16, "1.5e+16"},
      {1e+16, "1e+16"},
      {1000000000000000.0, "1000000000000000.0"},
      {123456789012345.0, "123456789012345.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0.0"},
      {1e+100, "1e+100"},
      {1.25e-10, "1.25e-10"},
      {true, "True"},
      {false, "False"},
      {date_time{2024, 5, 31, 14, 3, 9, 0}, "2024-05-31 14:03:09"},
      {date_time{2024, 5, 31, 14, 3, 9, 500}, "2024-05-31 14:03:09.000500"},
      {date_only{1999, 12, 1}, "1999-12-01"},
      {time_of_day{7, 5, 0, 0}, "07:05:00"},
      {time_of_day{23, 59, 59, 250000}, "23:59:59.250000"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_text(c.value), c.text);
}

TEST(ValueEquality, NumbersCompareNumericallyAndNeverEqualText) {
  EXPECT_TRUE(values_equal(std::int64_t{1}, 1.0));
  EXPECT_TRUE(values_equal(1.0, true));
  EXPECT_TRUE(values_equal(std::int64_t{0}, false));
  EXPECT_TRUE(values_equal(cell_value{}, cell_value{}));
  EXPECT_TRUE(values_equal(std::string("a"), std::string("a")));
  EXPECT_FALSE(values_equal(std::int64_t{1}, std::string("1")));
  EXPECT_FALSE(values_equal(cell_value{}, std::string("")));
  EXPECT_FALSE(values_equal(std::int64_t{1}, 1.5));
  // 2^53 + 1 has no double; exact comparison keeps them apart.
  EXPECT_FALSE(values_equal(std::int64_t{9007199254740993}, 9007199254740992.0));
  EXPECT_FALSE(values_equal(date_only{2024, 1, 1}, date_time{2024, 1, 1, 0, 0, 0, 0}));
  EXPECT_TRUE(values_equal(time_of_day{1, 2, 3, 4}, time_of_day{1, 2, 3, 4}));
}

TEST(Whitespace, TrailingRunIsTrimmedIdeographicSpaceIncluded) {
  EXPECT_EQ(trim_trailing_whitespace("a b \t\u3000\u00A0 "), "a b");
  EXPECT_EQ(trim_trailing_whitespace("  "), "");
  EXPECT_EQ(trim_trailing_whitespace(" x"), " x");
  EXPECT_EQ(trim_trailing_whitespace("\u3042\u3000"), "\u3042");
  int count = 0;
  for (char32_t c = 0; c < 0x110000; ++c) count += is_whitespace(c);
  EXPECT_EQ(count, 29);
  EXPECT_FALSE(is_whitespace(0x200B));  // zero-width space is not whitespace
}

TEST(TableNames, CountOn) {
  table_names names;
  EXPECT_EQ(names.next(), "table1");
  EXPECT_EQ(names.next(), "table2");
  EXPECT_EQ(names.count(), 2);
}

TEST(Thresholds, NineteenChoicesKeptInHundredths) {
  std::vector<similarity_threshold> all = threshold_choices();
  ASSERT_EQ(all.size(), 19u);
  EXPECT_EQ(all.front().text(), "0.10");
  EXPECT_EQ(all[15].text(), "0.85");
  EXPECT_EQ(all[15].value(), 0.85);
  EXPECT_EQ(all.back().text(), "1.00");
  EXPECT_EQ(all.back(), similarity_threshold());
  EXPECT_TRUE(all.back().enables_target_columns());
  EXPECT_FALSE(all[18 - 1].enables_target_columns());
  EXPECT_EQ(similarity_threshold::parse("0.35")->text(), "0.35");
  for (const char* bad : {"0.3", "0.05", "1.05", "1", "0.351", " 0.35", ""})
    EXPECT_FALSE(similarity_threshold::parse(bad)) << bad;
}

}  // namespace
}  // namespace rowlark

#include "diag/shortened.h"

#include <gtest/gtest.h>

#include <string>

namespace rowlark {
namespace {

TEST(Shortened, KeepsHeadAndTailWholeCharactersOnly) {
  const std::string kana = "\xe5\x9c\xa8";  // 在, three bytes
  std::string many_kana;
  for (int i = 0; i < 12; ++i) many_kana += kana;
  struct {
    std::string text;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"", 4, ""},
      {"abcd", 4, "abcd"},
      {"abcde", 4, "ab...de"},
      {"abcdefghij", 5, "ab...ij"},
      // Twelve characters of 36 bytes: more bytes than the limit, but not more characters.
      {many_kana, 12, many_kana},
      {many_kana + "x", 12,
       kana + kana + kana + kana + kana + kana + "..." + kana + kana + kana + kana + kana + "x"},
      // A lone lead byte or stray continuation bytes count one each and are kept as they are.
      {"\xe5"
       "bcdef\x80\x80",
       4,
       "\xe5"
       "b...ef\x80\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortened(c.text, c.max), c.expected) << c.text;
}

TEST(Shortened, AHugeTextCostsOnlyWhatIsKept) {
  std::string huge(64 << 20, 'n');
  huge.front() = '<';
  huge.back() = '>';
  std::string cut = shortened(huge, 1000);
  EXPECT_EQ(cut.size(), 1003u);
  EXPECT_EQ(cut.substr(0, 2), "<n");
  EXPECT_EQ(cut.substr(498, 7), "nn...nn");
  EXPECT_EQ(cut.substr(cut.size() - 2), "n>");
}

}  // namespace
}  // namespace rowlark

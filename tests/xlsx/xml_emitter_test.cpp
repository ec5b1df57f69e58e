/*
 * Checks the bytes that xml_emitter appends to a string, without a workbook or a file. text_of and
 * attr_of run one text through a fresh emitter for the escaping and length tests, while the number
 * test parses the output back and compares the values.
 */
#include "xlsx/write/xml_emitter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace rowlark {
namespace {

// The default limit is out of reach, so the escaping cases are not cut.
std::string text_of(std::string_view s, std::size_t max_units = SIZE_MAX) {
  std::string out;
  xml_emitter(out).text(s, max_units);
  return out;
}

std::string attr_of(std::string_view s) {
  std::string out;
  xml_emitter(out).attr_text(s);
  return out;
}

TEST(XmlEmitter, CellTextEscapes) {
  struct example {
    std::string in, out;
  };
  // The NUL case gives its length, as a plain literal would end at the NUL. Malformed UTF-8 yields
  // one replacement character for each bad byte: two for C0 AF, three for the surrogate ED A0 80.
  const example cases[] = {
      {"plain", "plain"},
      {"=SUM(A1:A3)", "=SUM(A1:A3)"},  // a text is never a formula, whatever it starts with
      {"a<b & c>d \"q\" 'a'", "a&lt;b &amp; c&gt;d \"q\" 'a'"},
      {std::string("nul\0x", 5), "nul_x0000_x"},
      {"\x01\x08\x0B\x0C\x1F", "_x0001__x0008__x000B__x000C__x001F_"},
      {"tab\tlf\n", "tab\tlf\n"},
      {"cr\r\n", "cr_x000D_\n"},  // a raw CR would be folded into the LF by any parser
      {"_x0041_", "_x005F_x0041_"},
      {"_x00e9_ and _X0041_ and _x12G4_ and _x123_",
       "_x005F_x00e9_ and _X0041_ and _x12G4_ and _x123_"},
      {"__x0041__", "__x005F_x0041__"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "_xFFFE__xFFFF_"},
      {"日本語 ⇒ 😀", "日本語 ⇒ 😀"},
      {"bad \xFF byte \xC3", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD"},
      {"overlong \xC0\xAF and surrogate \xED\xA0\x80",
       "overlong \xEF\xBF\xBD\xEF\xBF\xBD and surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const example& e : cases) EXPECT_EQ(text_of(e.in), e.out) << e.in;
}

TEST(XmlEmitter, AttributeTextKeepsWhitespaceThroughNormalisation) {
  // An XML parser turns raw tabs and line breaks in an attribute into spaces; character references
  // survive.
  EXPECT_EQ(attr_of("a\tb\nc\rd \"e\" <f> & _x0041_"),
            "a&#9;b&#10;c&#13;d &quot;e&quot; &lt;f&gt; &amp; _x005F_x0041_");
  EXPECT_EQ(attr_of("\x02"), "_x0002_");
}

TEST(XmlEmitter, CutCountsUtf16UnitsAndKeepsCodePointsWhole) {
  EXPECT_EQ(text_of("abcdef", 4), "abcd");
  EXPECT_EQ(text_of("ab😀", 3), "ab");  // the emoji takes two units: it would end at 4
  EXPECT_EQ(text_of("ab😀", 4), "ab😀");
  EXPECT_EQ(text_of("日本語", 2), "日本");
  EXPECT_EQ(text_of("a&b", 2), "a&amp;");  // the limit counts characters, not their escapes
  EXPECT_EQ(text_of("\x01\x01\x01", 2), "_x0001__x0001_");
  std::string big(40000, 'x');
  EXPECT_EQ(text_of(big, max_cell_text_units).size(), 32767u);
}

TEST(XmlEmitter, NumbersReadBackExactly) {
  // Includes the smallest subnormal, the smallest normal and the largest double. A sign, 17
  // digits, a point and an exponent such as e-308 make 24 characters, hence the limit below.
  const double values[] = {0.1,
                           1.0 / 3,
                           -2.5,
                           1e16,
                           123456789.123,
                           5e-324,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min()};
  for (double v : values) {
    std::string out;
    xml_emitter(out).number(v);
    EXPECT_EQ(std::strtod(out.c_str(), nullptr), v) << out;
    EXPECT_LE(out.size(), 24u);
  }
  std::string out;
  // This is -(2^53 + 1), which would change if it passed through a double.
  xml_emitter(out).number(std::int64_t{-9007199254740993}).ch(' ').number(0.1);
  EXPECT_EQ(out, "-9007199254740993 0.1");
}

TEST(XmlEmitter, SpacePreserveOnlyForOuterWhitespace) {
  EXPECT_TRUE(needs_space_preserve(" a"));
  EXPECT_TRUE(needs_space_preserve("a\n"));
  EXPECT_FALSE(needs_space_preserve("a b"));
  EXPECT_FALSE(needs_space_preserve(""));
}

}  // namespace
}  // namespace rowlark

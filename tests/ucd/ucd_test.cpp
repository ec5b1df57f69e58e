// The built-in Unicode tables against answers written out by hand, so that every build, with
// ICU or without, is held to the same ones.
#include "ucd/case_mapping.h"
#include "ucd/east_asian_width.h"

#include <gtest/gtest.h>

namespace rowlark {
namespace {

TEST(UpperCase, FullMappingsWithoutALanguage) {
  const struct {
    std::u32string_view text, upper;
  } cases[] = {
      // One character becomes several.
      {U"\u00DF", U"SS"},                  // ß
      {U"\uFB01", U"FI"},                  // ﬁ
      {U"\uFB00", U"FF"},                  // ﬀ
      {U"\uFB03", U"FFI"},                 // ﬃ, three letters
      {U"\u0149", U"\u02BCN"},             // ŉ
      {U"\u01F0", U"J\u030C"},             // ǰ
      {U"\u0390", U"\u0399\u0308\u0301"},  // ΐ
      {U"\u1FB3", U"\u0391\u0399"},        // ᾳ: the ypogegrammeni becomes a capital iota
      {U"\u1FBC", U"\u0391\u0399"},        // ᾼ, the title case, the same
      {U"\u1F80", U"\u1F08\u0399"},        // ᾀ
      // One to one, where no language's rule is taken: no Turkish dotted capital I.
      {U"i", U"I"},
      {U"\u0131", U"I"},                   // ı
      {U"\u017F", U"S"},                   // ſ, the long s
      {U"\u0130", U"\u0130"},              // İ stays
      {U"\u01C5", U"\u01C4"},              // ǅ, a title case, to Ǆ
      {U"\u01C6", U"\u01C4"},              // ǆ
      {U"\u03C2", U"\u03A3"},              // ς, the final sigma
      {U"\u0345", U"\u0399"},              // the combining ypogegrammeni alone
      {U"\u00B5", U"\u039C"},              // µ, the micro sign
      {U"\u00FF", U"\u0178"},              // ÿ
      {U"\uFF41", U"\uFF21"},              // a full-width a to a full-width A
      {U"\uAB70\u13F8", U"\u13A0\u13F0"},  // Cherokee small letters
      {U"\u10D0", U"\u1C90"},              // Georgian Mkhedruli to Mtavruli
      {U"\U00010428", U"\U00010400"},      // Deseret, past the first plane
      {U"\U0001E922", U"\U0001E900"},      // Adlam
      // No upper case at all.
      {U"AZ09 ,:", U"AZ09 ,:"},
      {U"\u3042\uFF71\u00AA\u1E9E", U"\u3042\uFF71\u00AA\u1E9E"},  // あ ｱ ª ẞ
      {U"\uFFFD\U0010FFFF", U"\uFFFD\U0010FFFF"},
      {U"", U""},
      {U"stra\u00DFe \uFB01x \u0131\u017F", U"STRASSE FIX IS"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_upper(c.text), c.upper);
}

TEST(EastAsianWidth, EachValueFromTheTables) {
  using enum east_asian_width;
  const struct {
    char32_t c;
    east_asian_width width;
  } cases[] = {
      {U'\uFF21', fullwidth},      // Ａ
      {U'\u3000', fullwidth},      // the ideographic space
      {U'\u3042', wide},           // あ
      {U'\u6F22', wide},           // 漢
      {U'\U0001F600', wide},       // 😀
      {U'\U0002A6E0', wide},       // unassigned, in plane 2
      {U'\U0003FFFD', wide},       // unassigned, the last of plane 3 that defaults to wide
      {U'\uFA6E', wide},           // unassigned among the CJK compatibility ideographs
      {U'\u2460', ambiguous},      // ①
      {U'\u00B1', ambiguous},      // ±
      {U'\u00E9', ambiguous},      // é, though Latin
      {U'\uFFFD', ambiguous},      // what a malformed byte reads as
      {U'\uE000', ambiguous},      // private use
      {U'\U0010FFFD', ambiguous},  // private use, the last
      {U'\uFF71', halfwidth},      // ｱ
      {U'\u20A9', halfwidth},      // ₩
      {U'A', narrow},
      {U'~', narrow},
      {U'\u27E6', narrow},   // ⟦
      {U'\u00E2', neutral},  // â
      {U'\u05D0', neutral},  // א
      {U'\0', neutral},
      {U'\u0378', neutral},      // unassigned, in the Greek block
      {U'\U0002FFFE', neutral},  // a noncharacter, past plane 2's wide default
      {U'\U0010FFFF', neutral},
  };
  for (const auto& c : cases)
    EXPECT_EQ(east_asian_width_of(c.c), c.width) << std::hex << static_cast<unsigned>(c.c);
}

}  // namespace
}  // namespace rowlark

// The built-in Unicode tables against ICU's answers, the independent reading where ICU exists:
// every code point one by one, and whole texts as the target columns upper-case them.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>
#include <variant>

#include "engine/target_columns.h"
#include "engine/text/utf8.h"
#include "ucd/case_mapping.h"
#include "ucd/east_asian_width.h"

namespace rowlark {
namespace {

constexpr char32_t last_code_point = 0x10FFFF;

bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

std::u32string code_points_of(const icu::UnicodeString& s) {
  std::u32string out;
  for (int32_t k = 0; k < s.length(); k = s.moveIndex32(k, 1))
    out.push_back(static_cast<char32_t>(s.char32At(k)));
  return out;
}

std::u32string icu_upper(std::u32string_view text) {
  icu::UnicodeString s;
  for (char32_t c : text) s.append(static_cast<UChar32>(c));
  s.toUpper(icu::Locale::getRoot());
  return code_points_of(s);
}

std::string icu_upper_utf8(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  s.toUpper(icu::Locale::getRoot());
  std::string out;
  return s.toUTF8String(out);
}

east_asian_width icu_width(char32_t c) {
  switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_AMBIGUOUS:
      return east_asian_width::ambiguous;
    case U_EA_HALFWIDTH:
      return east_asian_width::halfwidth;
    case U_EA_FULLWIDTH:
      return east_asian_width::fullwidth;
    case U_EA_NARROW:
      return east_asian_width::narrow;
    case U_EA_WIDE:
      return east_asian_width::wide;
    default:
      return east_asian_width::neutral;
  }
}

std::string hex(char32_t c) {
  std::ostringstream out;
  out << "U+" << std::hex << std::uppercase << static_cast<unsigned>(c);
  return out.str();
}

// Surrogates are left out: no text decodes to one (a malformed byte reads as U+FFFD).
TEST(UnicodeTablesAgainstIcu, UpperCaseOfEveryCodePoint) {
  std::vector<std::string> differences;
  for (char32_t c = 0; c <= last_code_point; ++c) {
    if (is_surrogate(c)) continue;
    const upper_case ours = full_upper_case(c);
    if (std::u32string(ours.begin(), ours.end()) != icu_upper(std::u32string(1, c)))
      differences.push_back(hex(c));
  }
  EXPECT_EQ(differences, std::vector<std::string>{});
}

TEST(UnicodeTablesAgainstIcu, EastAsianWidthOfEveryCodePoint) {
  std::vector<std::string> differences;
  for (char32_t c = 0; c <= last_code_point; ++c)
    if (east_asian_width_of(c) != icu_width(c)) differences.push_back(hex(c));
  EXPECT_EQ(differences, std::vector<std::string>{});
}

// `count` texts of up to `max_length` characters drawn from `pool`, the same on every run.
std::vector<std::u32string> random_texts(std::u32string_view pool, std::size_t count,
                                         std::size_t max_length, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1), length(0, max_length);
  std::vector<std::u32string> texts(count);
  for (auto& text : texts)
    for (std::size_t n = length(random); n > 0; --n) text.push_back(pool[pick(random)]);
  return texts;
}

TEST(UnicodeTablesAgainstIcu, WholeTextsUpperCaseAlike) {
  std::u32string every;
  for (char32_t c = 0; c <= last_code_point; ++c)
    if (!is_surrogate(c)) every.push_back(c);
  EXPECT_TRUE(to_upper(every) == icu_upper(every));
  const std::u32string pool =
      U"aAzZ09 ,:/\u00DF\uFB00\uFB01\uFB03\u0149\u01F0\u0390\u1FB3\u1F80\u0131\u017F\u0130"
      U"\u01C5\u03C3\u03C2\u0345\u0301\u0307\uFF41\uAB70\u13F8\u10D0\u3042\u6F22\U0001F600"
      U"\U00010428\u00B5\u00FF\u0587";
  for (const auto& text : random_texts(pool, 50, 2000, 1)) {
    const std::string utf8 = to_utf8(text);
    EXPECT_EQ(to_utf8(to_upper(to_u32(utf8))), icu_upper_utf8(utf8)) << utf8;
  }
}

// What col_letter_to_number answered when ICU upper-cased the text.
std::variant<long, std::string> icu_column(std::string_view col) {
  long number = 0;
  for (char32_t c : to_u32(icu_upper_utf8(col))) {
    if (c < 'A' || c > 'Z') return "不正な列指定: " + std::string(col);
    const long place = c - 'A' + 1;
    number = number > (LONG_MAX - place) / 26 ? LONG_MAX : number * 26 + place;
  }
  return number;
}

std::variant<long, std::string> our_column(std::string_view col) {
  try {
    return col_letter_to_number(col);
  } catch (const column_spec_error& e) {
    return std::string(e.what());
  }
}

// Every character ICU upper-cases to letters, alone and among others, and malformed bytes.
TEST(UnicodeTablesAgainstIcu, ColumnLettersAsIcuUpperCasedThem) {
  std::u32string letters;
  for (char32_t c = 0; c <= last_code_point; ++c) {
    if (is_surrogate(c)) continue;
    const std::u32string upper = icu_upper(std::u32string(1, c));
    if (std::all_of(upper.begin(), upper.end(), [](char32_t u) { return u >= 'A' && u <= 'Z'; }))
      letters.push_back(c);
  }
  EXPECT_GT(letters.size(), 60u);
  for (char32_t c : letters) {
    const std::string col = to_utf8(std::u32string(1, c));
    EXPECT_EQ(our_column(col), icu_column(col)) << col;
  }
  const std::u32string pool = letters + U"1 \u0130\u212A\u01F0\uFF4B\uFFFD";
  for (const auto& text : random_texts(pool, 2000, 6, 2)) {
    const std::string col = to_utf8(text);
    EXPECT_EQ(our_column(col), icu_column(col)) << col;
  }
  for (std::string_view col : {"\xFF", "A\xC3", "\xC1\x81", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
    EXPECT_EQ(our_column(col), icu_column(col)) << col;
}

}  // namespace
}  // namespace rowlark

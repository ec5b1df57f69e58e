// Full upper-case mapping from the Unicode 15.0 tables built in, the same on every platform.
// No language's rules apply: "i" is "I" and "ı" is "I" too, as in the root locale.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace rowlark {

// One code point's upper case: itself when it has none, and up to three code points where one
// character becomes several ("ß" is "SS", "ΐ" is "Ϊ́").
struct upper_case {
  std::array<char32_t, 3> code_points{};
  std::size_t size = 0;

  const char32_t* begin() const { return code_points.data(); }
  const char32_t* end() const { return code_points.data() + size; }
};

upper_case full_upper_case(char32_t c);
// The upper case of a whole text, character by character: no mapping looks at its neighbours.
std::u32string to_upper(std::u32string_view text);

}  // namespace rowlark

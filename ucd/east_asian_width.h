// The East_Asian_Width property of a code point, from the Unicode 15.0 tables built in.
#pragma once

#include <cstdint>

namespace rowlark {

enum class east_asian_width : std::uint8_t {
  neutral,
  ambiguous,
  halfwidth,
  fullwidth,
  narrow,
  wide
};

// Unassigned code points have their blocks' default: wide in the CJK ideograph blocks and
// planes 2 and 3, neutral elsewhere.
east_asian_width east_asian_width_of(char32_t c);

}  // namespace rowlark

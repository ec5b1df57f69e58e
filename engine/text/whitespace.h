// The whitespace that row keys are trimmed of.
#pragma once

#include <string_view>

namespace rowlark {

// The 29 whitespace characters (the ideographic space included).
bool is_whitespace(char32_t c);
// The text without trailing whitespace (UTF-8 in, UTF-8 out).
std::string_view trim_trailing_whitespace(std::string_view text);

}  // namespace rowlark

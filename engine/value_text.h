// Cell values as the comparison sees them: their texts, their equality, and the whitespace that
// row keys are trimmed of.
#pragma once

#include <string>
#include <string_view>

#include "xlsx/model/cell_value.h"

namespace rowlark {

// The text form of a non-empty value, as row keys, joined texts and change texts use it.
std::string value_text(const cell_value& v);
// Empty equals empty; numbers and booleans compare numerically; never a number with a text.
bool values_equal(const cell_value& a, const cell_value& b);

// The 29 whitespace characters (the ideographic space included).
bool is_whitespace(char32_t c);
// The text without trailing whitespace (UTF-8 in, UTF-8 out).
std::string_view trim_trailing_whitespace(std::string_view text);

}  // namespace rowlark

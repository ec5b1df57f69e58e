// Cell values as the comparison sees them: their texts and their equality (and, from
// engine/text/, the whitespace that row keys are trimmed of).
#pragma once

#include <string>
#include <string_view>

#include "engine/text/whitespace.h"
#include "xlsx/model/cell_value.h"

namespace rowlark {

// The text form of a non-empty value, as row keys, joined texts and change texts use it.
std::string value_text(const cell_value& v);
// Empty equals empty; numbers and booleans compare numerically; never a number with a text.
bool values_equal(const cell_value& a, const cell_value& b);

}  // namespace rowlark

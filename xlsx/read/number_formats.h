// Number formats: the codes behind the built-in ids, and which formats make a cell a date.
#pragma once

#include <string>
#include <string_view>

namespace rowlark {

// The code of a built-in format id; "" when the id has none. The East Asian ids (27-36, 50-58)
// take their Japanese codes.
std::string builtin_format_code(int id);

// Built-in ids 14-22, 45, 47, 27-36 and 50-58 are dates or times; any other format (46,
// "[h]:mm:ss", included) is when its code has date or time letters outside quotes, brackets and
// escapes, unless it shows elapsed time ("[h]:mm").
bool is_date_format(int id, std::string_view code);
bool is_date_code(std::string_view code);

}  // namespace rowlark

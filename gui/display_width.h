// Widths of texts in character cells, for the shortened names of the pair list: East Asian
// wide, fullwidth and ambiguous characters take two cells, all others one.
#pragma once

#include <string>
#include <string_view>

namespace rowlark {

int char_width(char32_t c);
int str_width(std::string_view s);
// The longest prefix of `s` not wider than `max_width`, cut at the first character that would
// overflow it.
std::string trim_to_width(std::string_view s, int max_width);
// `p` when it fits in `slen`; otherwise its head, " ..略.. " and as much of its tail as fits,
// or just a cut when no tail fits.
std::string shrink_text(std::string_view p, int slen);

}  // namespace rowlark

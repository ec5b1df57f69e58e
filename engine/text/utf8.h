// UTF-8 to code points and back. Malformed bytes decode as U+FFFD, one per byte.
#pragma once

#include <string>
#include <string_view>

namespace rowlark {

// Decodes the code point at s[i] and advances i past it.
char32_t next_code_point(std::string_view s, std::size_t& i);
// Decodes the code point that ends just before s[i] and moves i back to its first byte.
char32_t prev_code_point(std::string_view s, std::size_t& i);

std::u32string to_u32(std::string_view s);
// How many code points s decodes to, and whether it is ASCII (its bytes its code points).
std::size_t code_points(std::string_view s);
bool is_ascii(std::string_view s);
void append_utf8(std::string& out, char32_t c);
std::string to_utf8(std::u32string_view s);

}  // namespace rowlark

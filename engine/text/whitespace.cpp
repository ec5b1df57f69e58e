/*
 * Recognises whitespace code points and trims them from the end of UTF-8 text.
 */
#include "engine/text/whitespace.h"

#include "engine/text/utf8.h"

namespace rowlark {

bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Walks backward by whole characters; a malformed byte decodes as U+FFFD and stops the trimming.
// The result views the caller's storage.
std::string_view trim_trailing_whitespace(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t i = end;
    char32_t c = prev_code_point(text, i);
    if (!is_whitespace(c)) break;
    end = i;
  }
  return text.substr(0, end);
}

}  // namespace rowlark

/*
 * Converts between UTF-8 bytes and code points. next_code_point holds the rules for what is well
 * formed, and the backward step, the count and to_u32 rely on it, so they agree on malformed
 * input. Decoding always consumes at least one byte, which ends the loops built on it.
 */
#include "engine/text/utf8.h"

#include <cstdint>
#include <cstring>

namespace rowlark {

// Needs i < s.size(). A malformed sequence moves i by one byte only, so the bytes after it are
// decoded afresh.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c0 = b(i);
  if (c0 < 0x80) {
    ++i;
    return c0;
  }
  int len = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC0 ? 2 : 0;
  // The length test must come before the continuation bytes are read, or a sequence cut off at the
  // end would read past the text.
  if (len == 0 || c0 > 0xF4 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = c0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char ck = b(i + k);
    if ((ck & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (ck & 0x3F);
  }
  static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, values past U+10FFFF and surrogates: C1 81 would give 0x41, below the
  // 0x80 that two bytes require.
  if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// Needs i > 0. It backs up over at most three continuation bytes, then decodes forward to check
// that the sequence ends exactly at i.
char32_t prev_code_point(std::string_view s, std::size_t& i) {
  std::size_t start = i - 1;
  int back = 1;
  while (back < 4 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
    ++back;
  }
  std::size_t j = start;
  char32_t cp = next_code_point(s, j);
  if (j != i) {  // not one well-formed sequence ending at i: step back one byte
    i -= 1;
    return 0xFFFD;
  }
  i = start;
  return cp;
}

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

bool is_ascii(std::string_view s) {
  std::uint64_t high = 0;
  std::size_t k = 0;
  for (; k + 8 <= s.size(); k += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + k, 8);
    high |= w;
  }
  // Leftover bytes land in the lowest byte of `high`, which the mask also covers.
  for (; k < s.size(); ++k) high |= static_cast<unsigned char>(s[k]);
  return (high & 0x8080808080808080u) == 0;
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

}  // namespace rowlark

#include "diag/shortened.h"

namespace rowlark {

namespace {

bool continues(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The end of the `n` characters from `at`, or text.size() when fewer follow. A character is a
// byte and at most three continuation bytes after it.
std::size_t forward(std::string_view text, std::size_t at, std::size_t n) {
  for (; n > 0 && at < text.size(); --n) {
    ++at;
    for (int k = 0; k < 3 && at < text.size() && continues(text[at]); ++k) ++at;
  }
  return at;
}

// The start of the last `n` characters before `end`, or 0 when fewer precede.
std::size_t backward(std::string_view text, std::size_t end, std::size_t n) {
  for (; n > 0 && end > 0; --n) {
    std::size_t start = end - 1;
    for (int k = 0; k < 3 && start > 0 && continues(text[start]); ++k) --start;
    // A run of continuation bytes without a lead byte: each counts alone, as forward() counts it.
    end = continues(text[start]) ? end - 1 : start;
  }
  return end;
}

}  // namespace

std::string shortened(std::string_view text, std::size_t max_chars) {
  if (text.size() <= max_chars) return std::string(text);
  if (forward(text, 0, max_chars) == text.size()) return std::string(text);
  std::size_t head = forward(text, 0, max_chars / 2);
  std::size_t tail = backward(text, text.size(), max_chars / 2);
  if (tail <= head) return std::string(text);
  std::string out;
  out.reserve(head + 3 + (text.size() - tail));
  out.append(text.substr(0, head)).append("...").append(text.substr(tail));
  return out;
}

}  // namespace rowlark

#include "gui/display_width.h"

#include "engine/text/utf8.h"
#include "ucd/east_asian_width.h"

namespace rowlark {

namespace {

constexpr std::string_view ellipsis = " ..略.. ";
constexpr int ellipsis_width = 8;
constexpr int head_width = 10;

}  // namespace

int char_width(char32_t c) {
  switch (east_asian_width_of(c)) {
    case east_asian_width::fullwidth:
    case east_asian_width::wide:
    case east_asian_width::ambiguous:
      return 2;
    default:
      return 1;
  }
}

int str_width(std::string_view s) {
  int w = 0;
  for (std::size_t i = 0; i < s.size();) w += char_width(next_code_point(s, i));
  return w;
}

std::string trim_to_width(std::string_view s, int max_width) {
  int w = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    w += char_width(next_code_point(s, next));
    if (w > max_width) break;
    i = next;
  }
  return std::string(s.substr(0, i));
}

std::string shrink_text(std::string_view p, int slen) {
  if (str_width(p) <= slen) return std::string(p);
  std::string head = trim_to_width(p, head_width);
  int tail_width = slen - str_width(head) - ellipsis_width;
  if (tail_width <= 0) return trim_to_width(p, slen);
  int w = 0;
  std::size_t start = p.size();
  while (start > 0) {
    std::size_t prev = start;
    w += char_width(prev_code_point(p, prev));
    if (w > tail_width) break;
    start = prev;
  }
  return head + std::string(ellipsis) + std::string(p.substr(start));
}

}  // namespace rowlark

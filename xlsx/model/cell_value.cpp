#include "xlsx/model/cell_value.h"

#include <cstdio>

namespace rowlark {

namespace {

// Row keys and joined texts hold a date of nearly every row: digits by hand, not by printf.
char* digits(char* p, int v, int width) {
  if (v < 0) {
    *p++ = '-';
    v = -v;
  }
  char tmp[12];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  for (int k = n; k < width; ++k) *p++ = '0';
  while (n > 0) *p++ = tmp[--n];
  return p;
}

std::string clock_text(int h, int m, int s, int us) {
  char buf[40];
  char* p = digits(buf, h, 2);
  *p++ = ':';
  p = digits(p, m, 2);
  *p++ = ':';
  p = digits(p, s, 2);
  if (us) {
    *p++ = '.';
    p = digits(p, us, 6);
  }
  return std::string(buf, p);
}

std::string day_text(int y, int mo, int d) {
  char buf[40];
  char* p = digits(buf, y, 4);
  *p++ = '-';
  p = digits(p, mo, 2);
  *p++ = '-';
  p = digits(p, d, 2);
  return std::string(buf, p);
}

}  // namespace

std::string date_value_text(const cell_value& v) {
  if (const auto* t = std::get_if<date_time>(&v))
    return day_text(t->year, t->month, t->day) + " " +
           clock_text(t->hour, t->minute, t->second, t->microsecond);
  if (const auto* d = std::get_if<date_only>(&v)) return day_text(d->year, d->month, d->day);
  if (const auto* t = std::get_if<time_of_day>(&v))
    return clock_text(t->hour, t->minute, t->second, t->microsecond);
  return {};
}

}  // namespace rowlark

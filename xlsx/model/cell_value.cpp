#include "xlsx/model/cell_value.h"

#include <cstdio>

namespace rowlark {

namespace {

std::string clock_text(int h, int m, int s, int us) {
  char buf[40];
  if (us)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%06d", h, m, s, us);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
  return buf;
}

std::string day_text(int y, int mo, int d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
  return buf;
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

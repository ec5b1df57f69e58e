/*
 * Turns the dates and times held by cells into serial numbers, whole days plus the time of day as
 * a fraction. date_serial branches on the held type, checks ranges, then joins what day_serial and
 * day_fraction return.
 */
#include "xlsx/write/parts.h"

namespace rowlark::xlsx_write {

namespace {

std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Years start in March here, so a leap day comes last: 1 January 1970 is day 306 of year 1969
  // and ends up as 0.
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool valid_day(int y, int m, int d) {
  return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

bool valid_clock(int h, int mi, int s, int us) {
  return h >= 0 && h < 24 && mi >= 0 && mi < 60 && s >= 0 && s < 60 && us >= 0 && us < 1000000;
}

// Day number in the workbook's date system, or -1 when the system cannot show the day. The
// 1900 system counts the fictitious 29 February 1900 as day 60, so days before March 1900
// are one lower than a plain count from 30 December 1899 gives.
std::int64_t day_serial(int y, int m, int d, bool date1904) {
  if (!valid_day(y, m, d)) return -1;
  std::int64_t n = days_from_civil(y, m, d);
  // Day 0 is 1 January 1904. Earlier days give various negative numbers, so callers test for n <
  // 0, not for -1.
  if (date1904) return n - days_from_civil(1904, 1, 1);
  n -= days_from_civil(1899, 12, 30);
  // 28 February 1900 counts 60 and becomes 59, while 1 March stays 61, so 60 is never returned.
  if (n < 61) --n;
  return n >= 1 ? n : -1;
}

double day_fraction(int h, int mi, int s, int us) {
  // Stays in whole microseconds until the one division: 18:00 gives exactly 0.75.
  std::int64_t micros = ((static_cast<std::int64_t>(h) * 60 + mi) * 60 + s) * 1000000 + us;
  return static_cast<double>(micros) / 86400e6;
}

}  // namespace

date_kind date_kind_of(const cell_value& v) {
  switch (kind_of(v)) {
    case value_kind::datetime:
      return date_kind::datetime;
    case value_kind::date:
      return date_kind::date;
    case value_kind::time:
      return date_kind::time;
    default:
      return date_kind::none;
  }
}

// When the result is false, `serial` keeps its old value.
bool date_serial(const cell_value& v, bool date1904, double& serial) {
  if (const auto* t = std::get_if<date_time>(&v)) {
    std::int64_t n = day_serial(t->year, t->month, t->day, date1904);
    if (n < 0 || !valid_clock(t->hour, t->minute, t->second, t->microsecond)) return false;
    serial = static_cast<double>(n) + day_fraction(t->hour, t->minute, t->second, t->microsecond);
    return true;
  }
  if (const auto* d = std::get_if<date_only>(&v)) {
    std::int64_t n = day_serial(d->year, d->month, d->day, date1904);
    if (n < 0) return false;
    serial = static_cast<double>(n);
    return true;
  }
  if (const auto* t = std::get_if<time_of_day>(&v)) {
    if (!valid_clock(t->hour, t->minute, t->second, t->microsecond)) return false;
    serial = day_fraction(t->hour, t->minute, t->second, t->microsecond);
    return true;
  }
  return false;
}

}  // namespace rowlark::xlsx_write

// The value a workbook cell holds: the kinds the reader delivers and the writer stores.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <variant>

#include "xlsx/model/cell_text.h"

namespace rowlark {

// The date kinds are packed, so that no kind makes a cell value larger than its text (16 bytes).
struct date_time {
  std::int16_t year = 1900;
  std::int8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::int32_t microsecond = 0;
  auto operator<=>(const date_time&) const = default;
};

struct date_only {
  std::int16_t year = 1900;
  std::int8_t month = 1, day = 1;
  auto operator<=>(const date_only&) const = default;
};

struct time_of_day {
  std::int8_t hour = 0, minute = 0, second = 0;
  std::int32_t microsecond = 0;
  auto operator<=>(const time_of_day&) const = default;
};

// From plain ints, already checked to fit (years 1 ... 9999, the clock's own ranges).
inline date_time make_date_time(int y, int mo, int d, int h = 0, int mi = 0, int s = 0,
                                int us = 0) {
  return {static_cast<std::int16_t>(y),
          static_cast<std::int8_t>(mo),
          static_cast<std::int8_t>(d),
          static_cast<std::int8_t>(h),
          static_cast<std::int8_t>(mi),
          static_cast<std::int8_t>(s),
          us};
}
inline date_only make_date(int y, int mo, int d) {
  return {static_cast<std::int16_t>(y), static_cast<std::int8_t>(mo), static_cast<std::int8_t>(d)};
}
inline time_of_day make_time(int h, int mi, int s, int us) {
  return {static_cast<std::int8_t>(h), static_cast<std::int8_t>(mi), static_cast<std::int8_t>(s),
          us};
}

// Index order matters: value_kind mirrors it.
using cell_value = std::variant<std::monostate, cell_text, std::int64_t, double, bool, date_time,
                                date_only, time_of_day>;
static_assert(sizeof(cell_value) == 24);

enum class value_kind { empty, text, integer, floating, boolean, datetime, date, time };

inline value_kind kind_of(const cell_value& v) {
  return static_cast<value_kind>(v.index());
}
inline bool is_empty(const cell_value& v) {
  return v.index() == 0;
}

// "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD" or "HH:MM:SS" for the three date kinds, with a six-digit
// fraction only when the microseconds are not zero; empty for the other kinds.
std::string date_value_text(const cell_value& v);

}  // namespace rowlark

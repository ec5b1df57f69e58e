// The value a workbook cell holds: the kinds the reader delivers and the writer stores.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <variant>

namespace rowlark {

struct date_time {
  int year = 1900, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, microsecond = 0;
  auto operator<=>(const date_time&) const = default;
};

struct date_only {
  int year = 1900, month = 1, day = 1;
  auto operator<=>(const date_only&) const = default;
};

struct time_of_day {
  int hour = 0, minute = 0, second = 0, microsecond = 0;
  auto operator<=>(const time_of_day&) const = default;
};

// Index order matters: value_kind mirrors it.
using cell_value = std::variant<std::monostate, std::string, std::int64_t, double, bool, date_time,
                                date_only, time_of_day>;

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

/*
 * Converts the text of cells into typed values: numbers, dates and times from serials or ISO 8601
 * text, and strings with their escapes decoded. The parsers return nullopt for what they cannot
 * read, and row_reader then falls back to the text or the plain number. A number in a
 * date-formatted cell passes through two steps, parse_number and then serial_value. Calendar
 * arithmetic is done on day counts from 1970-01-01, which the two civil functions convert to and
 * from.
 */
#include "xlsx/read/values.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace rowlark {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Accepts an optional sign and digits, nothing else; "1.0" and "1e3" are left to the
// floating-point path of parse_number.
std::optional<std::int64_t> integer_literal(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Nineteen digits stay below 10^19, which fits in 64 unsigned bits, so the sum below cannot
  // wrap. Leading zeros count towards the nineteen.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  constexpr auto top = static_cast<std::uint64_t>(INT64_MAX);
  // Negative numbers reach one further than positive ones. That one value, 2^63, cannot be negated
  // as an int64, so the next line returns INT64_MIN for it directly.
  if (v > top + (neg ? 1 : 0)) return std::nullopt;
  if (neg) return v == top + 1 ? INT64_MIN : -static_cast<std::int64_t>(v);
  return static_cast<std::int64_t>(v);
}

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from 1 March, which puts the leap day at the end; January and February
  // belong to the year before. For 1970-01-01 this gives y = 1969, era 4, yoe 369, doy 306 and doe
  // 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = static_cast<unsigned>(y - era * 400);
  // The -3 is added to an unsigned month and wraps around, which yields m - 3 as intended: March
  // is 0 and February 11.
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // Division truncates towards zero, so negative day counts are shifted first to make the era
  // round down.
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  // Checks the length itself, so callers may pass a position past the end. After a failure `out`
  // may hold part of a number.
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool valid_date(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= len[m - 1] + (m == 2 && leap ? 1 : 0);
}

// "HH:MM:SS(.f+)" from `at`; returns where it stopped, or npos when it is no time.
std::size_t parse_time(std::string_view s, std::size_t at, time_of_day& t) {
  int h = 0, m = 0, sec = 0, us = 0;
  if (!digits(s, at, 2, h) || at + 2 >= s.size() || s[at + 2] != ':' || !digits(s, at + 3, 2, m))
    return std::string_view::npos;
  std::size_t i = at + 5;
  // Seconds are optional: "10:30" is a complete time.
  if (i < s.size() && s[i] == ':') {
    if (!digits(s, i + 1, 2, sec)) return std::string_view::npos;
    i += 3;
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
      ++i;
      // The first fraction digit is worth 100000 microseconds. After six digits the scale is 0, so
      // further digits are consumed but add nothing: ".1234567" gives 123456.
      int scale = 100000;
      std::size_t first = i;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        us += (s[i] - '0') * scale;
        scale /= 10;
      }
      if (i == first) return std::string_view::npos;
    }
  }
  if (h > 23 || m > 59 || sec > 59) return std::string_view::npos;
  t = make_time(h, m, sec, us);
  return i;
}

bool zone_suffix(std::string_view rest) {
  // A zone is checked for its form and then dropped, not applied: "10:00+02:00" stays 10:00.
  if (rest.empty() || rest == "Z") return true;
  int hh, mm;
  return rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && digits(rest, 1, 2, hh) &&
         rest[3] == ':' && digits(rest, 4, 2, mm);
}

}  // namespace

std::optional<cell_value> parse_number(std::string_view text) {
  std::string_view s = trimmed(text);
  if (s.empty()) return std::nullopt;
  // Integers are tried first, since a double would lose digits above 2^53.
  if (auto i = integer_literal(s)) return cell_value{*i};
  std::string_view body = s[0] == '+' ? s.substr(1) : s;
  double d = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports underflow and overflow without a value; strtod gives 0 or infinity.
    d = std::strtod(std::string(body).c_str(), nullptr);
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return cell_value{d};
}

std::optional<cell_value> serial_value(double serial, bool date1904) {
  constexpr double last = 2958465.0 + 86399999.0 / 86400000.0;  // 9999-12-31 23:59:59.999
  // The 1904 system starts 1462 days later, so the same last moment has a serial smaller by that
  // much.
  if (!std::isfinite(serial) || serial < 0 || serial > last + (date1904 ? -1462 : 0))
    return std::nullopt;
  // Rounding to whole milliseconds before splitting keeps floating-point error from turning a full
  // hour into 59 minutes and 59.999 seconds.
  auto ms = static_cast<std::int64_t>(std::llround(serial * 86400000.0));
  std::int64_t day = ms / 86400000, in_day = ms % 86400000;
  int h = static_cast<int>(in_day / 3600000), mi = static_cast<int>(in_day / 60000 % 60),
      sec = static_cast<int>(in_day / 1000 % 60), us = static_cast<int>(in_day % 1000) * 1000;
  // A serial below 1 is a time without a date. The day is tested too because rounding can carry:
  // 0.999999999 becomes day 1 at midnight.
  if (serial < 1 && day == 0) return cell_value{make_time(h, mi, sec, us)};
  // Day 0 of the 1900 system is 1899-12-31 and it counts a 29 February 1900 that never was, so
  // from serial 60 on the base moves back one day.
  std::int64_t base = date1904   ? days_from_civil(1904, 1, 1)
                      : day < 60 ? days_from_civil(1899, 12, 31)
                                 : days_from_civil(1899, 12, 30);
  int y = 0, m = 0, d = 0;
  // In the 1900 system serials 59 and 60 both land on 1900-02-28, and 61 on 1900-03-01.
  civil_from_days(base + day, y, m, d);
  if (y > 9999) return std::nullopt;
  return cell_value{make_date_time(y, m, d, h, mi, sec, us)};
}

std::optional<cell_value> parse_iso8601(std::string_view text) {
  std::string_view s = trimmed(text);
  time_of_day t;
  if (s.size() >= 5 && s[2] == ':') {
    std::size_t end = parse_time(s, 0, t);
    if (end == std::string_view::npos || !zone_suffix(s.substr(end))) return std::nullopt;
    return cell_value{t};
  }
  int y, m, d;
  // The length test stands before s[4] and s[7] are read, and must stay there.
  if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, m) || s[7] != '-' ||
      !digits(s, 8, 2, d) || !valid_date(y, m, d))
    return std::nullopt;
  if (s.size() == 10) return cell_value{make_date(y, m, d)};
  if (s[10] != 'T' && s[10] != ' ') return std::nullopt;
  std::size_t end = parse_time(s, 11, t);
  if (end == std::string_view::npos || !zone_suffix(s.substr(end))) return std::nullopt;
  return cell_value{make_date_time(y, m, d, t.hour, t.minute, t.second, t.microsecond)};
}

void decode_escapes(std::string& s) {
  std::size_t at = s.find("_x");
  if (at == std::string::npos) return;
  // Matches the seven characters "_xHHHH_" at `i`, with hex digits of either case.
  auto hex4 = [&](std::size_t i, std::uint32_t& v) {
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return false;
    v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      char c = s[k];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  };
  std::string out(s, 0, at);
  // Decoded output is not scanned again, so "_x005F_x000D_" yields the literal text "_x000D_": the
  // first seven characters become "_" and the rest is copied.
  for (std::size_t i = at; i < s.size();) {
    std::uint32_t cp = 0, low = 0;
    if (!hex4(i, cp)) {
      out += s[i++];
      continue;
    }
    std::size_t used = 7;
    // Two escapes in a row may form a surrogate pair: "_xD83D__xDE00_" gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && hex4(i + 7, low) && low >= 0xDC00 && low <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      used = 14;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      out += s[i++];  // a lone surrogate stands for no character
      continue;
    }
    char buf[4];
    int n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (n == 1) {
      buf[0] = static_cast<char>(cp);
    } else {
      // UTF-8 is filled from the last byte back, six bits at a time: 0xE9 gives 0xA9, then 0xC3 in
      // front.
      for (int k = n - 1; k > 0; --k) {
        buf[k] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
      }
      buf[0] = static_cast<char>((n == 2 ? 0xC0 : n == 3 ? 0xE0 : 0xF0) | cp);
    }
    out.append(buf, static_cast<std::size_t>(n));
    i += used;
  }
  s = std::move(out);
}

}  // namespace rowlark

// Turning the texts a worksheet stores into cell values: numbers, date serials, ISO 8601 dates
// and the "_xHHHH_" escapes of the workbook format.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "xlsx/model/cell_value.h"

namespace rowlark {

// An attribute's number, a leading "+" allowed; false when it is absent or not wholly a number.
template <class T>
bool to_number(std::optional<std::string_view> v, T& out) {
  if (!v) return false;
  std::string_view s = *v;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// An integer when the text is an integer literal (optional sign and digits only, fitting 64 bits),
// any other number as floating point; nullopt when it is no number. Surrounding white space is
// ignored.
std::optional<cell_value> parse_number(std::string_view text);

// A date serial in the 1900 system (with its leap-year quirk below 60) or the 1904 system, rounded
// to the millisecond: a time of day when 0 <= serial < 1, else a date-time. Serials that no
// calendar date answers (negative, beyond 9999-12-31, not finite) give nullopt.
std::optional<cell_value> serial_value(double serial, bool date1904);

// "2021-01-01" as a date, "2021-01-01T10:10:10(.fff)(Z|+hh:mm)" as a date-time (the zone is
// dropped: the wall-clock time stays), "10:10:10(.fff)" as a time of day; nullopt otherwise.
std::optional<cell_value> parse_iso8601(std::string_view text);

// Decodes "_xHHHH_" escapes in place ("_x005F_" stands for "_"); ones that stand for no character
// stay as they are.
void decode_escapes(std::string& s);

}  // namespace rowlark

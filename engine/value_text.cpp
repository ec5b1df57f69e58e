/*
 * Turns cell values into text and decides when two values are the same. value_text picks the
 * conversion by the kind held, with float_text laying out the floats. values_equal does not
 * compare texts: numbers and booleans are compared by value across kinds, while other values must
 * match in both kind and content. Equal values can therefore read differently, as 1 and 1.0 do.
 */
#include "engine/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/text/utf8.h"

namespace rowlark {

namespace {

// Shortest round-trip digits, laid out as plain decimals for exponents -4 ... 15 and in
// exponent form otherwise ("1e-05", "1.5e+16").
std::string float_text(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  std::size_t epos = sci.find('e');
  std::string digits;
  for (char ch : sci.substr(0, epos))
    if (ch != '.') digits.push_back(ch);
  // The exponent places the point among the bare digits: 1234.5 gives "12345" and 3, so four
  // digits go before it.
  int exp = std::stoi(std::string(sci.substr(epos + 1)));
  if (exp >= -4 && exp < 16) {
    if (exp < 0) {
      out += "0.";
      // For 0.00012 the exponent is -4, so three zeros precede "12".
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    } else {
      std::size_t whole = static_cast<std::size_t>(exp) + 1;
      // Pads whole numbers: 100.0 has the single digit "1" and needs three, and the ".0" added
      // below keeps it readable as a float.
      if (digits.size() < whole) digits.append(whole - digits.size(), '0');
      out.append(digits, 0, whole);
      out.push_back('.');
      out += digits.size() > whole ? digits.substr(whole) : "0";
    }
    return out;
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) out.append(".").append(digits, 1);
  char e[16];
  std::snprintf(e, sizeof e, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
  return out + e;
}

struct text_visitor {
  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(const cell_text& s) const { return s.str(); }
  std::string operator()(std::int64_t i) const { return std::to_string(i); }
  std::string operator()(double d) const { return float_text(d); }
  std::string operator()(bool b) const { return b ? "True" : "False"; }
  std::string operator()(const date_time& t) const { return date_value_text(t); }
  std::string operator()(const date_only& t) const { return date_value_text(t); }
  std::string operator()(const time_of_day& t) const { return date_value_text(t); }
};

// Integers, floats and booleans as one numeric kind, compared exactly.
struct number {
  bool is_int;
  std::int64_t i;
  double d;
};

bool as_number(const cell_value& v, number& out) {
  if (auto* p = std::get_if<std::int64_t>(&v)) return out = {true, *p, 0.0}, true;
  // Booleans count as 1 and 0, so True equals both 1 and 1.0.
  if (auto* p = std::get_if<bool>(&v)) return out = {true, *p ? 1 : 0, 0.0}, true;
  if (auto* p = std::get_if<double>(&v)) return out = {false, 0, *p}, true;
  return false;
}

bool int_equals_double(std::int64_t i, double d) {
  constexpr double two63 = 9223372036854775808.0;
  // The range test comes before the cast, which is undefined for values outside it; written
  // negated, it also turns NaN away.
  if (!(d >= -two63 && d < two63) || d != std::floor(d)) return false;
  // Comparing as integers avoids rounding: 9007199254740993 turned into a double would wrongly
  // equal 9007199254740992.0.
  return static_cast<std::int64_t>(d) == i;
}

}  // namespace

std::string value_text(const cell_value& v) {
  return std::visit(text_visitor{}, v);
}

bool values_equal(const cell_value& a, const cell_value& b) {
  number x, y;
  if (as_number(a, x) && as_number(b, y)) {
    if (x.is_int && y.is_int) return x.i == y.i;
    // NaN differs from itself here, so two NaN cells count as unequal.
    if (!x.is_int && !y.is_int) return x.d == y.d;
    return x.is_int ? int_equals_double(x.i, y.d) : int_equals_double(y.i, x.d);
  }
  if (a.index() != b.index()) return false;
  return a == b;
}
}  // namespace rowlark

/*
 * Appends XML markup to the caller's string and escapes the texts put into it. Text and attribute
 * values both pass through escape_to, which looks up each ASCII byte in a table for its context
 * and decodes other bytes as UTF-8. Element and attribute names and raw markup go out unescaped.
 * The emitter keeps no record of open elements, so callers must pair and order the calls
 * themselves.
 */
#include "xlsx/write/xml_emitter.h"

#include <array>
#include <charconv>
#include <cstring>

namespace rowlark {

namespace {

// `plain` must stay first: make_classes relies on zero-initialised entries meaning "copy as it
// is".
enum class ascii_class : std::uint8_t { plain, lt, gt, amp, quot, underscore, tab_lf, cr, control };

constexpr std::array<ascii_class, 128> make_classes(bool attribute) {
  std::array<ascii_class, 128> t{};
  // Fills the whole control range first; tab, line feed and carriage return then overwrite their
  // entries.
  for (int c = 0; c < 0x20; ++c) t[c] = ascii_class::control;
  t['\t'] = ascii_class::tab_lf;
  t['\n'] = ascii_class::tab_lf;
  t['\r'] = ascii_class::cr;
  t['<'] = ascii_class::lt;
  t['>'] = ascii_class::gt;
  t['&'] = ascii_class::amp;
  t['_'] = ascii_class::underscore;
  if (attribute) t['"'] = ascii_class::quot;
  return t;
}

constexpr auto text_classes = make_classes(false);
constexpr auto attr_classes = make_classes(true);

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "_xHHHH_" at s[i]: a reader would decode it, so a literal one must be guarded.
bool escape_lookalike(std::string_view s, std::size_t i) {
  // The caller has already seen '_' at s[i]. The length test comes first because the reads go up
  // to s[i + 6].
  if (i + 7 > s.size() || s[i + 1] != 'x' || s[i + 6] != '_') return false;
  return is_hex(s[i + 2]) && is_hex(s[i + 3]) && is_hex(s[i + 4]) && is_hex(s[i + 5]);
}

// Length of the well-formed UTF-8 sequence at s[i] and its code point; 0 when malformed.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c0 = b(i);
  // Lead bytes below 0xC2 are stray continuation bytes or could only start an overlong form, so
  // they count as malformed.
  std::size_t len = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC2 ? 2 : 0;
  if (len == 0 || c0 > 0xF4 || i + len > s.size()) return 0;
  // The mask keeps the lead byte's payload, 5, 4 or 3 bits for lengths 2, 3 and 4. E2 82 AC gives
  // 0x2, then 0x82, then 0x20AC.
  cp = c0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects code points written in more bytes than they need, and those past the end of Unicode;
  // the next line rejects surrogates.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  return len;
}

template <std::size_t N>
char* put(char* p, const char (&lit)[N]) {
  // N counts the literal's terminating zero, which is not copied.
  std::memcpy(p, lit, N - 1);
  return p + N - 1;
}

// Holds four hex digits, so cp must be below 0x10000; 1 becomes "_x0001_".
char* put_hex_escape(char* p, unsigned cp) {
  static constexpr char digits[] = "0123456789ABCDEF";
  p[0] = '_';
  p[1] = 'x';
  p[2] = digits[(cp >> 12) & 15];
  p[3] = digits[(cp >> 8) & 15];
  p[4] = digits[(cp >> 4) & 15];
  p[5] = digits[cp & 15];
  p[6] = '_';
  return p + 7;
}

// Writes without bounds checks, so `out` needs escaped_bound(s.size()) bytes. Bytes that need no
// change are gathered from `run` up to i and copied in one go by flush(). `units` counts UTF-16
// units of the source, not of the output: "&" is one unit although it is written as five bytes.
char* escape_to(char* out, std::string_view s, std::size_t max_units, bool attribute) {
  const auto& classes = attribute ? attr_classes : text_classes;
  std::size_t units = 0, run = 0, i = 0;
  auto flush = [&] {
    std::memcpy(out, s.data() + run, i - run);
    out += i - run;
  };
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (units + 1 > max_units) break;
      ascii_class k = classes[c];
      if (k == ascii_class::plain || (k == ascii_class::underscore && !escape_lookalike(s, i)) ||
          (k == ascii_class::tab_lf && !attribute)) {
        ++i;
        ++units;
        continue;
      }
      flush();
      switch (k) {
        case ascii_class::lt:
          out = put(out, "&lt;");
          break;
        case ascii_class::gt:
          out = put(out, "&gt;");
          break;
        case ascii_class::amp:
          out = put(out, "&amp;");
          break;
        case ascii_class::quot:
          out = put(out, "&quot;");
          break;
        case ascii_class::underscore:
          // Replaces only the underscore; the rest follows as plain text. The closing underscore
          // is tested in its turn, so both halves of "_x0041_x0042_" are guarded.
          out = put(out, "_x005F_");
          break;
        case ascii_class::tab_lf:
          out = c == '\t' ? put(out, "&#9;") : put(out, "&#10;");
          break;
        case ascii_class::cr:
          out = attribute ? put(out, "&#13;") : put(out, "_x000D_");
          break;
        default:
          out = put_hex_escape(out, c);
          break;
      }
      // The escaped byte is already written, so the next run starts after it.
      run = i + 1;
      ++i;
      ++units;
      continue;
    }
    char32_t cp = 0;
    std::size_t len = utf8_sequence(s, i, cp);
    // Code points from 0x10000 take a surrogate pair. With 3 units allowed and 2 used, such a
    // character is left out whole rather than split.
    std::size_t u = len == 0 ? 1 : cp >= 0x10000 ? 2 : 1;
    if (units + u > max_units) break;
    if (len == 0 || cp == 0xFFFE || cp == 0xFFFF) {
      flush();
      out = len == 0 ? put(out, "\xEF\xBF\xBD") : put_hex_escape(out, static_cast<unsigned>(cp));
      // Skips a single byte after malformed input, so a valid character right behind it is still
      // found and each bad byte gives its own U+FFFD.
      i += len == 0 ? 1 : len;
      run = i;
    } else {
      i += len;
    }
    units += u;
  }
  // Also needed after a break: i then stands at the first character left out, and the run before
  // it is still uncopied.
  flush();
  return out;
}

void escape(std::string& out, std::string_view s, std::size_t max_units, bool attribute) {
  std::size_t at = out.size();
  // Grows to the worst case, then shrinks to what was written. `at` is an offset because resize
  // may move the buffer; for the same reason `s` must not point into `out`.
  out.resize(at + escaped_bound(s.size()));
  char* end = escape_to(out.data() + at, s, max_units, attribute);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace

xml_emitter& xml_emitter::declaration() {
  return raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
}

xml_emitter& xml_emitter::open(std::string_view name) {
  out_.push_back('<');
  out_.append(name);
  return *this;
}

xml_emitter& xml_emitter::attr(std::string_view name, std::string_view value) {
  out_.push_back(' ');
  out_.append(name);
  out_.append("=\"");
  // Quotes are escaped here because the value stands between double quotes.
  escape(out_, value, SIZE_MAX, true);
  out_.push_back('"');
  return *this;
}

xml_emitter& xml_emitter::attr(std::string_view name, std::int64_t value) {
  out_.push_back(' ');
  out_.append(name);
  out_.append("=\"");
  number(value);
  out_.push_back('"');
  return *this;
}

xml_emitter& xml_emitter::attr_number(std::string_view name, double value) {
  out_.push_back(' ');
  out_.append(name);
  out_.append("=\"");
  number(value);
  out_.push_back('"');
  return *this;
}

xml_emitter& xml_emitter::end(std::string_view name) {
  out_.append("</");
  out_.append(name);
  out_.push_back('>');
  return *this;
}

xml_emitter& xml_emitter::element(std::string_view name, std::string_view s) {
  open(name).close_start();
  escape(out_, s, SIZE_MAX, false);
  return end(name);
}

xml_emitter& xml_emitter::text(std::string_view s, std::size_t max_units) {
  escape(out_, s, max_units, false);
  return *this;
}

xml_emitter& xml_emitter::attr_text(std::string_view s) {
  escape(out_, s, SIZE_MAX, true);
  return *this;
}

xml_emitter& xml_emitter::number(std::int64_t v) {
  // The longest value, the lowest int64, takes 20 characters.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
  return *this;
}

xml_emitter& xml_emitter::number(double v) {
  char buf[32];
  // to_chars ignores the locale, so the decimal separator is a point everywhere. The shortest form
  // of a double takes at most 24 characters.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
  return *this;
}

char* escape_text(char* out, std::string_view s, std::size_t max_units) {
  return escape_to(out, s, max_units, false);
}

bool needs_space_preserve(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  // The empty test must come first, as front() and back() need at least one character. Whitespace
  // inside the text does not count.
  return !s.empty() && (ws(s.front()) || ws(s.back()));
}

}  // namespace rowlark

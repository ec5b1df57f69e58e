// XML serialisation for the .xlsx writer: appends markup to a string the caller owns, escaping
// texts the way spreadsheet readers expect them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rowlark {

// Excel cuts a cell text at 32,767 UTF-16 code units; longer texts make it repair the file.
inline constexpr std::size_t max_cell_text_units = 32767;

class xml_emitter {
 public:
  explicit xml_emitter(std::string& out) : out_(out) {}

  std::string& buffer() { return out_; }

  // `<?xml ...?>` and a line break, as every part starts.
  xml_emitter& declaration();
  xml_emitter& raw(std::string_view markup) {
    out_.append(markup);
    return *this;
  }
  xml_emitter& ch(char c) {
    out_.push_back(c);
    return *this;
  }

  // "<name" ... then attributes, then close_empty() ("/>") or close_start() (">").
  xml_emitter& open(std::string_view name);
  xml_emitter& attr(std::string_view name, std::string_view value);
  xml_emitter& attr(std::string_view name, const char* value) {
    return attr(name, std::string_view(value));
  }
  xml_emitter& attr(std::string_view name, std::int64_t value);
  xml_emitter& attr(std::string_view name, int value) {
    return attr(name, static_cast<std::int64_t>(value));
  }
  xml_emitter& attr(std::string_view name, std::uint32_t value) {
    return attr(name, static_cast<std::int64_t>(value));
  }
  xml_emitter& attr(std::string_view name, std::size_t value) {
    return attr(name, static_cast<std::int64_t>(value));
  }
  xml_emitter& attr_number(std::string_view name, double value);
  xml_emitter& close_empty() { return raw("/>"); }
  xml_emitter& close_start() { return ch('>'); }
  xml_emitter& end(std::string_view name);

  // <name>text</name> with the text escaped as attribute-free element content.
  xml_emitter& element(std::string_view name, std::string_view text);

  // Element content in the cell-text escape: the five XML specials as entities, characters that
  // XML 1.0 cannot hold (and carriage returns, which parsers would fold) as _xHHHH_, a literal
  // "_xHHHH_" guarded as "_x005F_xHHHH_", malformed UTF-8 as U+FFFD. Stops before the code point
  // that would take the text past `max_units` UTF-16 units.
  xml_emitter& text(std::string_view s, std::size_t max_units = SIZE_MAX);
  // Attribute content: as text() without the cut, with tab and line breaks as character
  // references so that attribute normalisation keeps them. Names in attributes (sheets, table
  // columns) are decoded like cell texts, so they get the same escapes.
  xml_emitter& attr_text(std::string_view s);

  xml_emitter& number(std::int64_t v);
  xml_emitter& number(std::uint32_t v) { return number(static_cast<std::int64_t>(v)); }
  // Shortest text that reads back as the same double.
  xml_emitter& number(double v);

 private:
  std::string& out_;
};

// Room that escape_text() may need for a text of n bytes (a byte may become "_x0001_").
constexpr std::size_t escaped_bound(std::size_t n) {
  return 7 * n;
}
// text()'s escape into a buffer with escaped_bound(s.size()) bytes of room; returns the end.
char* escape_text(char* out, std::string_view s, std::size_t max_units = SIZE_MAX);

// Whether an element text needs xml:space="preserve" to keep its outer whitespace.
bool needs_space_preserve(std::string_view s);

}  // namespace rowlark

/*
 * Turns worksheet and shared-string XML into lines of text that can be compared with the reader's.
 * parse() loads a whole part into a pugixml tree; reference_cells() walks it, lets cell_content()
 * decide each value, and sorts the cells by place before printing them. cell_lines() prints a
 * worksheet through the same line() and value_line(), so the two lists can be compared as plain
 * strings. Number, date and escape decoding is left to functions of the xlsx code; the walk over
 * the elements is what is done independently here.
 */
#include "tests/support/sheet_reference.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <stdexcept>

#include <pugixml.hpp>

#include "xlsx/model/cell_ref.h"
#include "xlsx/read/values.h"

namespace rowlark::testing {

namespace {

std::string_view local(const char* qname) {
  std::string_view q(qname);
  std::size_t colon = q.find(':');
  return colon == std::string_view::npos ? q : q.substr(colon + 1);
}

// Null means absent, which differs from an empty value. The text belongs to the document and lives
// no longer than it.
const char* attribute(pugi::xml_node n, std::string_view name) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (local(a.name()) == name) return a.value();
  return nullptr;
}

void parse(std::string_view xml, pugi::xml_document& doc) {
  // White space is text like any other; comments and processing instructions are not.
  unsigned flags = pugi::parse_default | pugi::parse_ws_pcdata;
  // Without parse_ws_pcdata pugixml drops text made only of white space, and a text of one blank
  // would read as nothing. The price is white-space nodes between elements, hence the checks for
  // node_element in the walks.
  pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size(), flags, pugi::encoding_utf8);
  if (!r) throw std::runtime_error(std::string("pugixml: ") + r.description());
}

// All text below `n`, markup left out.
void text_of(pugi::xml_node n, std::string& out) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
      out += c.value();
    else if (c.type() == pugi::node_element)
      text_of(c, out);
  }
}

// A string item: the texts of its <t> and of its runs' <t>; phonetic runs and properties left out.
void item_text(pugi::xml_node n, std::string& out) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (local(c.name()) == "t")
      text_of(c, out);
    else if (local(c.name()) == "r")
      item_text(c, out);
  }
}

std::string item(pugi::xml_node n) {
  std::string out;
  item_text(n, out);
  // Decoding waits until the runs are joined, so an escape cut in two by a run boundary counts as
  // one.
  decode_escapes(out);
  return out;
}

// Takes null, so attribute() can be passed straight in. from_chars accepts no plus sign, so one is
// removed first. The whole text must be digits: 12a gives false although out is already 12, so use
// out only after true.
bool unsigned_number(const char* text, std::size_t& out) {
  if (!text) return false;
  std::string_view s(text);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

struct context {
  const std::vector<std::string>& strings;
  const cell_formats& formats;
  bool date1904;
};

cell_value cell_content(pugi::xml_node c, std::uint32_t style, const context& ctx) {
  std::string type = attribute(c, "t") ? attribute(c, "t") : "";
  std::string text;
  bool stored = false;
  for (pugi::xml_node k = c.first_child(); k; k = k.next_sibling()) {
    if (k.type() != pugi::node_element) continue;
    if (local(k.name()) == "v") {
      stored = true;
      text_of(k, text);
    } else if (local(k.name()) == "is") {
      stored = true;
      text = item(k);
      type = "inlineStr";
    }
  }
  if (!stored) return {};
  if (type == "s") {
    std::size_t i = 0;
    // An index must be bare digits: the plus that unsigned_number() lets pass is refused here
    // before it is called.
    if (text.empty() || text[0] == '+' || !unsigned_number(text.c_str(), i) ||
        i >= ctx.strings.size())
      throw std::runtime_error("no such shared text");
    return ctx.strings[i];
  }
  if (type == "str") {
    decode_escapes(text);
    return text;
  }
  if (type == "inlineStr") return text;
  // From here on a zero-length value counts as none, whereas str and inlineStr above return it as
  // an empty text.
  if (text.empty()) return {};
  if (type.empty() || type == "n") {
    auto v = parse_number(text);
    if (!v) return text;
    // Only a style marked as a date turns a number into a date; when serial_value() gives none,
    // the number itself stands.
    if (style < ctx.formats.dates.size() && ctx.formats.dates[style]) {
      double serial =
          v->index() == 2 ? static_cast<double>(std::get<std::int64_t>(*v)) : std::get<double>(*v);
      if (auto d = serial_value(serial, ctx.date1904)) return *d;
    }
    return *v;
  }
  if (type == "b") {
    if (text == "1" || text == "true") return true;
    if (text == "0" || text == "false") return false;
    return text;
  }
  if (type == "d") {
    if (auto d = parse_iso8601(text)) return *d;
  }
  return text;
}

std::string line(int row, int col, std::uint32_t style, const cell_value& v) {
  return cell_name(row, col) + " s=" + std::to_string(style) + " " + value_line(v);
}

std::string extent_line(int rows, int cols) {
  return "extent " + std::to_string(rows) + "x" + std::to_string(cols);
}

}  // namespace

std::string value_line(const cell_value& v) {
  char buf[64];
  switch (kind_of(v)) {
    case value_kind::empty:
      return "empty";
    case value_kind::text:
      return "text:" + std::get<cell_text>(v).str();
    case value_kind::integer:
      return "int:" + std::to_string(std::get<std::int64_t>(v));
    case value_kind::floating:
      // %a writes the double exactly, so equal text means an equal value, not one that merely
      // rounds alike.
      std::snprintf(buf, sizeof buf, "%a", std::get<double>(v));
      return std::string("float:") + buf;
    case value_kind::boolean:
      return std::get<bool>(v) ? "bool:1" : "bool:0";
    case value_kind::datetime:
      return "datetime:" + date_value_text(v);
    case value_kind::date:
      return "date:" + date_value_text(v);
    case value_kind::time:
      return "time:" + date_value_text(v);
  }
  return "?";
}

shared_texts shared_table(const std::vector<std::string>& strings) {
  shared_texts out;
  for (const std::string& s : strings) out.push_back(cell_text::shared(s));
  return out;
}

std::vector<std::string> plain_strings(const shared_texts& table) {
  std::vector<std::string> out;
  for (const cell_text& t : table) out.push_back(t.str());
  return out;
}

std::vector<std::string> reference_strings(std::string_view sst_xml) {
  pugi::xml_document doc;
  parse(sst_xml, doc);
  std::vector<std::string> out;
  // A zero-length item is pushed too: cells refer to items by position, and a gap would shift the
  // later ones.
  for (pugi::xml_node si = doc.document_element().first_child(); si; si = si.next_sibling())
    if (si.type() == pugi::node_element &&
        (local(si.name()) == "si" || local(si.name()) == "sstItem"))
      out.push_back(item(si));
  return out;
}

std::vector<std::string> reference_cells(std::string_view sheet_xml,
                                         const std::vector<std::string>& strings,
                                         const cell_formats& formats, bool date1904) {
  pugi::xml_document doc;
  parse(sheet_xml, doc);
  context ctx{strings, formats, date1904};
  struct stored {
    std::uint32_t style;
    cell_value value;
  };
  // Keyed by row, then column, so cells come out in sheet order even when the XML has them out of
  // order.
  std::map<std::pair<int, int>, stored> cells;
  int row = 0;
  for (pugi::xml_node part = doc.document_element().first_child(); part;
       part = part.next_sibling()) {
    if (part.type() != pugi::node_element || local(part.name()) != "sheetData") continue;
    for (pugi::xml_node r = part.first_child(); r; r = r.next_sibling()) {
      if (r.type() != pugi::node_element || local(r.name()) != "row") continue;
      std::size_t stated = 0;
      // A stated number also resets the count: after row 5, a row without a number is 6.
      if (const char* rn = attribute(r, "r")) {
        if (!unsigned_number(rn, stated) || stated < 1 || stated > max_rows)
          throw std::runtime_error("row outside the grid");
        row = static_cast<int>(stated);
      } else if (++row > max_rows) {
        throw std::runtime_error("row outside the grid");
      }
      int col = 0;
      for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || local(c.name()) != "c") continue;
        int at_row = row;
        // The reference decides the row as well as the column: B7 inside row 5 lands in row 7,
        // while row stays 5 for what follows. A cell without one goes to the next column.
        if (const char* ref = attribute(c, "r")) {
          cell_pos p;
          if (!parse_cell_name(ref, p)) throw std::runtime_error("cell outside the grid");
          at_row = p.row;
          col = p.col;
        } else if (++col > max_cols) {
          throw std::runtime_error("cell outside the grid");
        }
        std::size_t s = 0;
        std::uint32_t style = 0;
        // An index that is missing, malformed or beyond the known styles falls back to 0.
        if (unsigned_number(attribute(c, "s"), s) && s < formats.styles.size())
          style = static_cast<std::uint32_t>(s);
        cells[{at_row, col}] = stored{style, cell_content(c, style, ctx)};
      }
    }
  }
  std::vector<std::string> out;
  int rows = 0, cols = 0;
  for (const auto& [pos, c] : cells) {
    out.push_back(line(pos.first, pos.second, c.style, c.value));
    rows = std::max(rows, pos.first);
    cols = std::max(cols, pos.second);
  }
  // A sheet without cells has the extent 1x1.
  out.push_back(extent_line(rows ? rows : 1, cols ? cols : 1));
  return out;
}

std::vector<std::string> cell_lines(const worksheet& ws) {
  std::vector<std::string> out;
  // Rows and cells are taken in the order the worksheet holds them, unsorted, so a wrong order
  // shows up as a difference from reference_cells().
  for (const row_data& r : ws.rows())
    for (const cell& c : r.cells) out.push_back(line(r.number, c.col, c.style, c.value));
  out.push_back(extent_line(ws.max_row(), ws.max_col()));
  return out;
}

}  // namespace rowlark::testing

#include "platform/xlsx_read_sheet.h"

#include <algorithm>
#include <charconv>

#include "platform/cell_ref.h"
#include "platform/xlsx_read_text.h"
#include "platform/xlsx_read_values.h"
#include "platform/xlsx_read_xml.h"

namespace rowlark {

namespace {

using event = xml_pull::event;

template <class T>
bool to_number(std::optional<std::string_view> v, T& out) {
  if (!v) return false;
  std::string_view s = *v;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

class sheet_reader {
 public:
  sheet_reader(xml_pull& x, const sheet_context& ctx, worksheet& ws) : x_(x), ctx_(ctx), ws_(ws) {}

  void run(std::uint64_t part_size) {
    for (event e; (e = x_.next()) != event::done;) {
      if (e != event::start || x_.depth() == 1) continue;
      std::string_view name = x_.name();
      if (name == "sheetData")
        rows();
      else if (name == "cols")
        cols();
      else if (name == "sheetFormatPr")
        format(), x_.skip();
      else if (name == "dimension")
        reserve(part_size), x_.skip();
      else
        x_.skip();
    }
  }

 private:
  void format() {
    double w;
    if (to_number(x_.attr("defaultColWidth"), w)) ws_.default_column_width = w;
  }

  // The stated extent is only a hint: never reserve more rows than the part could hold.
  void reserve(std::uint64_t part_size) {
    auto ref = x_.attr("ref");
    if (!ref) return;
    std::string_view last =
        ref->substr(ref->find(':') == std::string_view::npos ? 0 : ref->find(':') + 1);
    cell_pos p;
    if (!parse_cell_name(last, p)) return;
    if (static_cast<std::uint64_t>(p.row) <= part_size / 16) ws_.reserve_rows(p.row);
  }

  void cols() {
    int d = x_.depth();
    for (event e; !((e = x_.next()) == event::end && x_.depth() < d);) {
      if (e != event::start) continue;
      if (x_.name() == "col") {
        column_range r;
        double w;
        if (to_number(x_.attr("min"), r.min) && to_number(x_.attr("max"), r.max)) {
          r.max = std::min(r.max, max_cols);
          if (to_number(x_.attr("width"), w)) r.width = w;
          auto hidden = x_.attr("hidden");
          r.hidden = hidden && (*hidden == "1" || *hidden == "true");
          ws_.add_column_range(r);
        }
      }
      x_.skip();
    }
  }

  void rows() {
    int d = x_.depth();
    int row = 0;
    for (event e; !((e = x_.next()) == event::end && x_.depth() < d);) {
      if (e != event::start) continue;
      if (x_.name() != "row") {
        x_.skip();
        continue;
      }
      int r = 0;
      row = to_number(x_.attr("r"), r) && r >= 1 ? r : row + 1;
      if (row > max_rows) {
        x_.skip();
        continue;
      }
      cells(row);
    }
  }

  void cells(int row) {
    int d = x_.depth();
    int col = 0;
    bool ordered = true;
    // Rows of a sheet tend to hold as many cells as the row before.
    std::vector<cell> cells;
    cells.reserve(last_row_size_ ? last_row_size_ : 8);
    for (event e; !((e = x_.next()) == event::end && x_.depth() < d);) {
      if (e != event::start) continue;
      if (x_.name() != "c") {
        x_.skip();
        continue;
      }
      // A cell without a usable reference takes the next column, as Excel does.
      int at_row = row;
      cell_pos p;
      auto ref = x_.attr("r");
      if (ref && parse_cell_name(*ref, p)) {
        at_row = p.row;
        col = p.col;
      } else {
        ++col;
      }
      if (col > max_cols) {
        x_.skip();
        continue;
      }
      if (!cells.empty() && cells.back().col >= col) ordered = false;
      cell& c = cells.emplace_back();
      c.col = static_cast<std::uint16_t>(col);
      std::uint32_t s = 0;
      if (to_number(x_.attr("s"), s) && s < ctx_.formats.styles.size()) c.style = s;
      // A copy: the attribute's view dies when reading the children refills the parser's buffer.
      auto t = x_.attr("t");
      type_.assign(t ? *t : std::string_view());
      c.value = value(type_, c.style);
      if (at_row != row) {  // a cell filed under the wrong row goes where its reference says
        cell& placed = ws_.at(at_row, col);
        placed.value = std::move(c.value);
        placed.style = c.style;
        cells.pop_back();
      }
    }
    commit(row, std::move(cells), ordered);
  }

  void commit(int row, std::vector<cell> cells, bool ordered) {
    if (cells.empty()) return;
    last_row_size_ = cells.size();
    if (!ordered) {
      std::stable_sort(cells.begin(), cells.end(),
                       [](const cell& a, const cell& b) { return a.col < b.col; });
      // Of two cells in one place the later one counts.
      std::vector<cell> unique;
      for (cell& c : cells) {
        if (!unique.empty() && unique.back().col == c.col) unique.pop_back();
        unique.push_back(std::move(c));
      }
      cells = std::move(unique);
    }
    // Rows are most of the memory a workbook takes: no room to spare in them.
    if (cells.capacity() > cells.size() + cells.size() / 8) cells.shrink_to_fit();
    ws_.add_row(row, std::move(cells));
  }

  // Reads the cell's children and returns its value.
  cell_value value(std::string_view type, std::uint32_t style) {
    int d = x_.depth();
    bool has_v = false;
    text_.clear();
    for (event e; !((e = x_.next()) == event::end && x_.depth() < d);) {
      if (e != event::start) continue;
      std::string_view name = x_.name();
      if (name == "v") {
        has_v = true;
        x_.read_text(text_);
      } else if (name == "is") {
        has_v = true;
        read_string_item(x_, text_);
        type = "inlineStr";
      } else {
        x_.skip();  // the formula: values mode wants its cached result only
      }
    }
    if (!has_v) return {};
    return convert(type, style);
  }

  cell_value convert(std::string_view type, std::uint32_t style) {
    if (type.empty() || type == "n") return number(style);
    if (type == "s") {
      std::size_t i = 0;
      if (!to_number(std::optional<std::string_view>(text_), i) || i >= ctx_.strings.size())
        return {};
      return as_text(ctx_.strings[i]);
    }
    if (type == "str") {
      decode_escapes(text_);
      return as_text(text_);
    }
    if (type == "inlineStr") return as_text(text_);  // decoded with its string item
    if (type == "b") {
      std::string_view v = text_;
      if (v == "1" || v == "true") return true;
      if (v == "0" || v == "false") return false;
      return as_text(text_);
    }
    if (type == "d") {
      if (auto v = parse_iso8601(text_)) return *v;
      return as_text(text_);
    }
    return as_text(text_);  // "e": the error's own text, "#N/A"
  }

  cell_value number(std::uint32_t style) {
    std::optional<cell_value> v = parse_number(text_);
    if (!v) return as_text(text_);  // not a number after all: keep what the file says
    if (style < ctx_.formats.dates.size() && ctx_.formats.dates[style]) {
      double serial =
          v->index() == 2 ? static_cast<double>(std::get<std::int64_t>(*v)) : std::get<double>(*v);
      if (auto dt = serial_value(serial, ctx_.date1904)) return *dt;
    }
    return *v;
  }

  // A text of no characters shows as an empty cell and compares as one.
  static cell_value as_text(const std::string& s) {
    if (s.empty()) return {};
    return s;
  }

  xml_pull& x_;
  const sheet_context& ctx_;
  worksheet& ws_;
  std::string text_, type_;
  std::size_t last_row_size_ = 0;
};

}  // namespace

void read_worksheet(zip_input& zip, const std::string& part, const sheet_context& ctx,
                    worksheet& ws) {
  zip_part_reader in = zip.open(part);
  xml_pull x([&](char* buf, std::size_t cap) { return in.read(buf, cap); },
             zip.name() + ": " + part);
  sheet_reader(x, ctx, ws).run(in.declared_size());
}

}  // namespace rowlark

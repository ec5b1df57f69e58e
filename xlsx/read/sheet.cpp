#include "xlsx/read/sheet.h"

#include <algorithm>
#include <charconv>

#include "xlsx/model/cell_ref.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/string_item.h"
#include "xlsx/read/values.h"
#include "xlsx/read/xml_pull.h"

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
    part_size_ = part_size;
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
      row = row_number(row);
      cells(row);
    }
  }

  // The row's own number, or the one after the previous row when it states none.
  int row_number(int previous) {
    auto stated = x_.attr("r");
    if (!stated) {
      if (previous >= max_rows) refuse("a row after row 1048576");
      return previous + 1;
    }
    int r = 0;
    if (!to_number(stated, r) || r < 1 || r > max_rows)
      refuse("row number \"" + shortened(*stated) + "\" lies outside the sheet (1 ... 1048576)");
    return r;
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
      // A cell without a reference takes the next column, as Excel does.
      int at_row = row;
      if (auto ref = x_.attr("r")) {
        cell_pos p;
        if (!parse_cell_name(*ref, p))
          refuse("cell reference \"" + shortened(*ref) +
                 "\" lies outside the sheet grid A1:XFD1048576");
        at_row = p.row;
        col = p.col;
      } else if (++col > max_cols) {
        refuse("a cell after column XFD in row " + std::to_string(row));
      }
      if (!cells.empty() && cells.back().col >= col) ordered = false;
      count_cell(row);
      cell& c = cells.emplace_back();
      c.col = static_cast<std::uint16_t>(col);
      std::uint32_t s = 0;
      if (to_number(x_.attr("s"), s) && s < ctx_.formats.styles.size()) c.style = s;
      // Every attribute is read before the children: reading them refills the parser's buffer,
      // which moves what the attribute views point at.
      c.value = value(type_of(x_.attr("t")), c.style);
      if (at_row != row) {  // a cell filed under the wrong row goes where its reference says
        cell& placed = ws_.at(at_row, col);
        placed.value = std::move(c.value);
        placed.style = c.style;
        cells.pop_back();
      }
    }
    commit(row, std::move(cells), ordered);
  }

  // Every stored cell draws on the workbook's budget. Now and then the part's size tells, from
  // the bytes a cell took so far, how many cells it would hold: far beyond the budget, the file
  // is refused before its cells take the memory.
  void count_cell(int row) {
    cell_budget* b = ctx_.budget;
    if (!b) return;
    ++part_cells_;
    if (++b->used > b->limit)
      refuse("the workbook holds more than " + grouped(b->limit) +
             " cells, the limit for one workbook (sheet \"" + ws_.title() + "\" reached row " +
             grouped(static_cast<std::uint64_t>(row)) + ")");
    if (part_cells_ % 65536 != 0 || x_.offset() < (std::uint64_t{32} << 20) || part_size_ == 0)
      return;
    const double per_cell = static_cast<double>(x_.offset()) / static_cast<double>(part_cells_);
    const double expected =
        static_cast<double>(b->used - part_cells_) + static_cast<double>(part_size_) / per_cell;
    if (expected > 1.5 * static_cast<double>(b->limit))
      refuse("sheet \"" + ws_.title() + "\" would hold about " +
             grouped(static_cast<std::uint64_t>(expected)) + " cells (" +
             grouped(part_size_ >> 20) + " MiB of XML, " + std::to_string(per_cell).substr(0, 4) +
             " bytes a cell so far), more than the limit of " + grouped(b->limit) +
             " cells for one workbook");
  }

  // 67108864 as "67,108,864".
  static std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
      out += digits[i];
    }
    return out;
  }

  [[noreturn]] void refuse(const std::string& what) const {
    throw xlsx_error(x_.where() + ": " + what);
  }

  // A value from the file, cut to fit in a message.
  static std::string shortened(std::string_view v) {
    if (v.size() <= 32) return std::string(v);
    std::size_t cut = 32;
    while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
    return std::string(v.substr(0, cut)) + "...";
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

  enum class cell_type { number, shared_text, formula_text, inline_text, boolean, iso_date, other };

  static cell_type type_of(std::optional<std::string_view> t) {
    if (!t || t->empty() || *t == "n") return cell_type::number;
    if (*t == "s") return cell_type::shared_text;
    if (*t == "str") return cell_type::formula_text;
    if (*t == "inlineStr") return cell_type::inline_text;
    if (*t == "b") return cell_type::boolean;
    if (*t == "d") return cell_type::iso_date;
    return cell_type::other;  // "e": the error's own text, "#N/A"
  }

  // Reads the cell's children and returns its value.
  cell_value value(cell_type type, std::uint32_t style) {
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
        type = cell_type::inline_text;
      } else {
        x_.skip();  // the formula: values mode wants its cached result only
      }
    }
    if (!has_v) return {};
    return convert(type, style);
  }

  // Texts keep their kind at length zero ("<si><t/></si>", a formula's empty result): such a
  // cell is a text of no characters, not an empty cell. Any other kind stored as nothing is
  // empty.
  cell_value convert(cell_type type, std::uint32_t style) {
    switch (type) {
      case cell_type::shared_text: {
        std::size_t i = 0;
        if (!to_number(std::optional<std::string_view>(text_), i) || i >= ctx_.strings.size())
          return {};
        return ctx_.strings[i];
      }
      case cell_type::formula_text:
        decode_escapes(text_);
        return text_;
      case cell_type::inline_text:
        return text_;  // decoded with its string item
      default:
        break;
    }
    if (text_.empty()) return {};
    switch (type) {
      case cell_type::number:
        return number(style);
      case cell_type::boolean:
        if (text_ == "1" || text_ == "true") return true;
        if (text_ == "0" || text_ == "false") return false;
        return text_;
      case cell_type::iso_date:
        if (auto v = parse_iso8601(text_)) return *v;
        return text_;
      default:
        return text_;
    }
  }

  cell_value number(std::uint32_t style) {
    std::optional<cell_value> v = parse_number(text_);
    if (!v) return text_;  // not a number after all: keep what the file says
    if (style < ctx_.formats.dates.size() && ctx_.formats.dates[style]) {
      double serial =
          v->index() == 2 ? static_cast<double>(std::get<std::int64_t>(*v)) : std::get<double>(*v);
      if (auto dt = serial_value(serial, ctx_.date1904)) return *dt;
    }
    return *v;
  }

  xml_pull& x_;
  const sheet_context& ctx_;
  worksheet& ws_;
  std::string text_;
  std::size_t last_row_size_ = 0;
  std::uint64_t part_size_ = 0, part_cells_ = 0;
};

}  // namespace

void read_worksheet(zip_input& zip, const std::string& part, const sheet_context& ctx,
                    worksheet& ws) {
  zip_part_reader in = zip.open(part);
  xml_pull x([&](char* buf, std::size_t cap) { return in.read(buf, cap); },
             zip.name() + ": " + part);
  read_worksheet_xml(x, in.declared_size(), ctx, ws);
}

void read_worksheet_xml(xml_pull& x, std::uint64_t part_size, const sheet_context& ctx,
                        worksheet& ws) {
  sheet_reader(x, ctx, ws).run(part_size);
}

}  // namespace rowlark

#include "xlsx/read/sheet_rows.h"

#include <algorithm>
#include <charconv>

#include "xlsx/model/cell_ref.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/string_item.h"
#include "xlsx/read/values.h"

namespace rowlark {

namespace {

using event = xml_pull::event;

[[noreturn]] void refuse(const xml_pull& x, const std::string& what) {
  throw xlsx_error(x.where() + ": " + what);
}

}  // namespace

void cell_budget::charge_xml(std::uint64_t n, const std::string& where) {
  xml_read += n;
  if (xml_read <= xml_allowance()) return;
  throw xlsx_error(where + ": the workbook's parts inflate to " + std::to_string(xml_read) +
                   " bytes of XML for " + std::to_string(used) + (used == 1 ? " cell" : " cells") +
                   " read so far, more than its cells can need (" + std::to_string(xml_floor) +
                   " bytes and " + std::to_string(xml_per_cell) +
                   " more a cell, besides the bytes of their texts)");
}

std::string shortened(std::string_view v) {
  if (v.size() <= 32) return std::string(v);
  std::size_t cut = 32;
  while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
  return std::string(v.substr(0, cut)) + "...";
}

row_reader::row_reader(const sheet_context& ctx, row_sink& sink, row_number previous)
    : ctx_(ctx), sink_(sink), previous_(previous) {}

bool row_reader::read(xml_pull& x) {
  const int d = x.depth();
  for (event e; (e = x.next()) != event::done;) {
    if (e == event::end && x.depth() < d) {
      flush(x.offset());
      return true;
    }
    if (e != event::start) continue;
    if (x.name() != "row") {
      x.skip();
      continue;
    }
    previous_ = next_number(x);
    cells(x, previous_);
  }
  flush(x.offset());
  return false;
}

void row_reader::flush(std::uint64_t offset) {
  if (uncounted_ == 0) return;
  count_at_ = sink_.counted(uncounted_, previous_.number, offset);
  uncounted_ = 0;
}

// The row's own number, or the one after the previous row when it states none.
row_number row_reader::next_number(xml_pull& x) {
  auto stated = x.attr("r");
  if (!stated) {
    if (!previous_.relative && previous_.number >= max_rows) refuse(x, "a row after row 1048576");
    return {previous_.number + 1, previous_.relative};
  }
  int r = 0;
  if (!to_number(stated, r) || r < 1 || r > max_rows)
    refuse(x, "row number \"" + shortened(*stated) + "\" lies outside the sheet (1 ... 1048576)");
  return {r, false};
}

void row_reader::cells(xml_pull& x, row_number row) {
  int d = x.depth();
  int col = 0;
  bool ordered = true;
  std::uint64_t elements = 0, text_bytes = 0;
  // Rows of a sheet tend to hold as many cells as the row before.
  std::vector<cell> cells;
  cells.reserve(last_row_size_ ? last_row_size_ : 8);
  for (event e; !((e = x.next()) == event::end && x.depth() < d);) {
    if (e != event::start) continue;
    if (x.name() != "c") {
      x.skip();
      continue;
    }
    // A cell without a reference takes the next column, as Excel does.
    int at_row = row.number;
    if (auto ref = x.attr("r")) {
      cell_pos p;
      if (!parse_cell_name(*ref, p))
        refuse(x, "cell reference \"" + shortened(*ref) +
                      "\" lies outside the sheet grid A1:XFD1048576");
      if (row.relative) {
        pin_ = row_pin{row.number, p.row};
        row = {p.row, false};
        previous_ = row;
      }
      at_row = p.row;
      col = p.col;
    } else if (++col > max_cols) {
      refuse(x, "a cell after column XFD in row " + std::to_string(row.number));
    }
    if (!cells.empty() && cells.back().col >= col) ordered = false;
    ++elements;
    if (++uncounted_ == count_at_) {
      count_at_ = sink_.counted(uncounted_, row.number, x.offset());
      uncounted_ = 0;
    }
    cell& c = cells.emplace_back();
    c.col = static_cast<std::uint16_t>(col);
    std::uint32_t s = 0;
    if (to_number(x.attr("s"), s) && s < ctx_.formats.styles.size()) c.style = s;
    // Every attribute is read before the children: reading them refills the parser's buffer,
    // which moves what the attribute views point at.
    c.value = value(x, type_of(x.attr("t")), c.style, at_row, col);
    if (const cell_text* t = std::get_if<cell_text>(&c.value)) text_bytes += t->size();
    if (at_row != row.number) {  // a cell filed under the wrong row goes where its reference says
      sink_.misfiled(at_row, col, std::move(c));
      cells.pop_back();
    }
  }
  commit(row, std::move(cells), ordered, elements, text_bytes, x.offset());
}

void row_reader::commit(row_number row, std::vector<cell> cells, bool ordered,
                        std::uint64_t elements, std::uint64_t text_bytes, std::uint64_t offset) {
  if (!cells.empty()) {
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
  }
  sink_.row(row, std::move(cells), elements, text_bytes, offset);
}

row_reader::cell_type row_reader::type_of(std::optional<std::string_view> t) {
  if (!t || t->empty() || *t == "n") return cell_type::number;
  if (*t == "s") return cell_type::shared_text;
  if (*t == "str") return cell_type::formula_text;
  if (*t == "inlineStr") return cell_type::inline_text;
  if (*t == "b") return cell_type::boolean;
  if (*t == "d") return cell_type::iso_date;
  return cell_type::other;  // "e": the error's own text, "#N/A"
}

// Reads the cell's children and returns its value.
cell_value row_reader::value(xml_pull& x, cell_type type, std::uint32_t style, int row, int col) {
  int d = x.depth();
  bool has_v = false;
  text_.clear();
  for (event e; !((e = x.next()) == event::end && x.depth() < d);) {
    if (e != event::start) continue;
    std::string_view name = x.name();
    if (name == "v") {
      has_v = true;
      x.read_text(text_);
    } else if (name == "is") {
      has_v = true;
      read_string_item(x, text_);
      type = cell_type::inline_text;
    } else {
      x.skip();  // the formula: values mode wants its cached result only
    }
  }
  if (!has_v) return {};
  if (type == cell_type::shared_text) return shared_text(x, row, col);
  return convert(type, style);
}

// The index must be a plain number of the table: a reference that is not is a damaged file, not
// an empty cell.
cell_value row_reader::shared_text(const xml_pull& x, int row, int col) {
  std::size_t i = 0;
  const char* end = text_.data() + text_.size();
  auto [stop, ec] = std::from_chars(text_.data(), end, i);
  const bool digits = !text_.empty() && text_[0] >= '0' && text_[0] <= '9';
  if (digits && ec == std::errc() && stop == end && i < ctx_.strings.size()) return ctx_.strings[i];
  const std::size_t n = ctx_.strings.size();
  refuse(x, "cell " + cell_name(row, col) + " refers to shared text \"" + shortened(text_) +
                "\", which " +
                (n == 0 ? std::string("the workbook does not have (it has no shared texts)")
                        : "is no index of the workbook's " + std::to_string(n) +
                              (n == 1 ? " shared text (0)" : " shared texts (0 ... ") +
                              (n == 1 ? "" : std::to_string(n - 1) + ")")));
}

// Texts keep their kind at length zero ("<si><t/></si>", a formula's empty result): such a cell
// is a text of no characters, not an empty cell. Any other kind stored as nothing is empty.
cell_value row_reader::convert(cell_type type, std::uint32_t style) {
  switch (type) {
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

cell_value row_reader::number(std::uint32_t style) {
  std::optional<cell_value> v = parse_number(text_);
  if (!v) return text_;  // not a number after all: keep what the file says
  if (style < ctx_.formats.dates.size() && ctx_.formats.dates[style]) {
    double serial =
        v->index() == 2 ? static_cast<double>(std::get<std::int64_t>(*v)) : std::get<double>(*v);
    if (auto dt = serial_value(serial, ctx_.date1904)) return *dt;
  }
  return *v;
}

}  // namespace rowlark

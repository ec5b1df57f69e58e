/*
 * Turns a workbook into a write_plan: checks names, ranges, links, conditional formats and
 * formulas, and settles the part numbers, relationship ids, cell formats and shared-string
 * indexes. make_plan() goes sheet by sheet, and the plan_ functions fill that sheet's sheet_plan
 * in an order that matters, since later steps read what earlier ones stored. The sets of used
 * names, the table count, the styles and the strings are shared by all sheets. A failed check
 * throws xlsx_error, so no half-checked plan is returned.
 */
#include <algorithm>
#include <ctime>
#include <set>

#include "os/clock.h"
#include "xlsx/model/cell_ref.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/write/parts.h"

namespace rowlark::xlsx_write {

namespace {

// Excel compares sheet and table names without regard to case.
std::string folded(std::string_view s) {
  std::string out(s);
  // Only A to Z change; bytes from 0x80 up pass through, so UTF-8 text stays whole.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is the bytes C3 A9 and
// counts as 1.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void check_sheet_name(const std::string& name, std::set<std::string>& seen) {
  // Throws, so the checks below may rely on the earlier ones: front() and back() need a name that
  // is not empty.
  auto bad = [&](const char* why) { throw xlsx_error("sheet name \"" + name + "\" " + why); };
  if (name.empty()) bad("is empty");
  if (code_points(name) > 31) bad("is longer than 31 characters");
  if (name.find_first_of(":\\/?*[]") != std::string::npos) bad("holds one of : \\ / ? * [ ]");
  if (name.front() == '\'' || name.back() == '\'') bad("starts or ends with an apostrophe");
  if (!seen.insert(folded(name)).second) bad("is used twice");
}

// Bytes from 0x80 up are accepted without decoding, which lets non-ASCII letters through. Digits
// and '.' are refused as the first character only.
bool name_char(char c, bool first) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '\\')
    return true;
  return !first && ((c >= '0' && c <= '9') || c == '.');
}

// "R", "C", "R1C1", "R[1]C" and their kin read as references in R1C1 notation.
bool r1c1_like(std::string_view s) {
  std::string f = folded(s);
  if (f == "r" || f == "c") return true;
  std::size_t i = 0;
  // Consumes the letter and any digits after it, or leaves i where it was. Brackets need no case
  // here, as name_char() has already refused them in a table name.
  auto part = [&](char letter) {
    if (i >= f.size() || f[i] != letter) return false;
    ++i;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
    return true;
  };
  // Two statements rather than one || expression, which would skip the 'c' part once 'r' matched.
  bool r = part('r');
  bool c = part('c');
  // The whole name must be used up: "r1c1" ends at i = 4 and matches, while "rate" stops at i = 1
  // and does not.
  return (r || c) && i == f.size();
}

void check_table_name(const std::string& name, std::set<std::string>& seen) {
  auto bad = [&](const char* why) { throw xlsx_error("table name \"" + name + "\" " + why); };
  if (name.empty() || name.size() > 255) bad("must have 1 to 255 characters");
  for (std::size_t i = 0; i < name.size(); ++i)
    if (!name_char(name[i], i == 0)) bad("holds a character a table name cannot have");
  cell_pos p;
  if (parse_cell_name(name, p) || r1c1_like(name)) bad("reads as a cell reference");
  if (!seen.insert(folded(name)).second) bad("is used twice");
}

// Both ends are inclusive, so A1:B3 and B3:C5 overlap in B3, while A1:B3 and A4:B6 do not, since
// row 4 lies past row 3.
bool overlaps(const cell_range& a, const cell_range& b) {
  return a.row1 <= b.row2 && b.row1 <= a.row2 && a.col1 <= b.col2 && b.col1 <= a.col2;
}

// Column names: the header cells' texts, made non-empty and unique, as Excel requires of them.
void name_columns(const worksheet& ws, table_plan& t, sheet_plan& sp) {
  std::set<std::string> used;
  for (int c = t.range.col1; c <= t.range.col2; ++c) {
    const cell* hc = ws.find(t.range.row1, c);
    const auto* text = hc && !hc->has_formula ? std::get_if<cell_text>(&hc->value) : nullptr;
    // Counted from the table's first column, not the sheet's: a blank header in D of a table
    // starting at C becomes "Column2".
    int n = c - t.range.col1 + 1;
    std::string base = text && !text->empty() ? text->str() : "Column" + std::to_string(n);
    std::string name = base;
    // Tries base, base2, base3 and so on until one is unused, ignoring case: three headers "Year"
    // become Year, Year2 and Year3.
    for (int k = 2; !used.insert(folded(name)).second; ++k) name = base + std::to_string(k);
    // Where the cell does not already hold this very text, a header_cell overrides it, so the
    // sheet shows the same name as the table's column list.
    if (!text || text->view() != name) sp.headers.push_back({t.range.row1, c, name});
    t.columns.push_back(std::move(name));
  }
}

void plan_tables(const worksheet& ws, sheet_plan& sp, write_plan& plan,
                 std::set<std::string>& table_names) {
  // Table relationships are numbered on from the sheet's external links, so plan_links() must have
  // run: after two link targets the first table gets rId3.
  std::size_t rel = sp.link_targets.size();
  for (const table_def& def : ws.tables) {
    check_table_name(def.display_name, table_names);
    table_plan t;
    t.def = &def;
    t.range = parse_range(def.ref);
    // A table needs a data row below its header; a header alone gets one empty row.
    if (t.range.row2 == t.range.row1) {
      if (t.range.row2 == max_rows) throw xlsx_error("table " + def.display_name + " has no room");
      // The range grows before the overlap check, so the added row counts there too: A4:Y4 is
      // compared as A4:Y5.
      ++t.range.row2;
    }
    for (const table_plan& other : sp.tables)
      if (overlaps(t.range, other.range))
        throw xlsx_error("tables " + other.def->display_name + " and " + def.display_name +
                         " overlap");
    // Ids start at 1 and run on across sheets, because they also number the table parts of the
    // whole package.
    t.id = static_cast<int>(++plan.table_count);
    t.rel_id = "rId" + std::to_string(++rel);
    name_columns(ws, t, sp);
    sp.tables.push_back(std::move(t));
  }
  // Headers were added table by table, and a later table may lie higher or further left.
  // row_cursor and for_each_cell() merge them with the model's rows and cells and need them
  // sorted.
  std::sort(sp.headers.begin(), sp.headers.end(), [](const header_cell& a, const header_cell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
}

void plan_links(const worksheet& ws, sheet_plan& sp) {
  // One link per cell: the last one set wins, as it would in a spreadsheet program.
  std::vector<const hyperlink*> last;
  for (const hyperlink& h : ws.hyperlinks) {
    auto same = std::find_if(last.begin(), last.end(), [&](const hyperlink* o) {
      return o->row == h.row && o->col == h.col;
    });
    if (same != last.end())
      *same = &h;
    else
      last.push_back(&h);
  }
  for (const hyperlink* h : last) {
    // A cell whose last link has neither target nor location gets no link, even if an earlier one
    // had them.
    if (h->target.empty() && h->location.empty()) continue;
    link_plan l;
    l.ref = cell_name(h->row, h->col);
    std::string_view loc = h->location;
    // "#Sheet2!A1" is stored as "Sheet2!A1".
    if (!loc.empty() && loc.front() == '#') loc.remove_prefix(1);
    l.location = std::string(loc);
    if (!h->target.empty()) {
      // Pushed before the id is made, so the first target is rId1.
      sp.link_targets.push_back(h->target);
      l.rel_id = "rId" + std::to_string(sp.link_targets.size());
    }
    sp.links.push_back(std::move(l));
  }
}

void plan_formats(const worksheet& ws, sheet_plan& sp, style_sheet& styles) {
  static const std::set<std::string> ops = {"lessThan", "lessThanOrEqual",    "equal",
                                            "notEqual", "greaterThanOrEqual", "greaterThan"};
  for (const conditional_format& cf : ws.conditional_formats) {
    std::string_view ref = cf.ref;
    // The reference may list several ranges parted by spaces, as in "A1:B2 D4". parse_range() is
    // called only for its throw; the text itself is kept as it is.
    while (!ref.empty()) {
      std::size_t sp_at = ref.find(' ');
      parse_range(ref.substr(0, sp_at));
      ref.remove_prefix(sp_at == std::string_view::npos ? ref.size() : sp_at + 1);
    }
    // The loop above never runs for an empty reference, so that case needs its own check.
    if (cf.ref.empty()) throw xlsx_error("a conditional format has no range");
    if (!ops.count(cf.op))
      throw xlsx_error("conditional format on " + cf.ref + ": operator \"" + cf.op +
                       "\" needs other than one formula");
    format_plan f;
    f.def = &cf;
    std::string_view formula = cf.formula;
    if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
    if (formula.empty()) throw xlsx_error("conditional format on " + cf.ref + " has no formula");
    f.formula = std::string(formula);
    f.dxf = styles.add_dxf(cf.dxf_fill, cf.dxf_font);
    sp.formats.push_back(std::move(f));
  }
}

void plan_pane(const worksheet& ws, sheet_plan& sp) {
  if (!ws.frozen_at) return;
  cell_pos p;
  if (!parse_cell_name(*ws.frozen_at, p))
    throw xlsx_error("frozen panes at \"" + *ws.frozen_at + "\" is not a cell");
  // The named cell is the first one that scrolls: "B3" freezes one column and two rows, and "A1"
  // freezes none.
  sp.pane_col = p.col - 1;
  sp.pane_row = p.row - 1;
}

// Settles the cell format and the shared string of every cell, in the order they are written.
void plan_cells(const workbook& wb, sheet_plan& sp, style_sheet& styles, string_table* strings) {
  const worksheet& ws = *sp.ws;
  row_cursor rows(sp);
  row_view rv;
  while (rows.next(rv)) {
    for_each_cell(rv.data, rv.h_begin, rv.h_end, [&](int col, const cell* c, const std::string* h) {
      // c is null only for a header cell with no model cell beneath it; past the header branch
      // below it is always set.
      std::uint32_t style = c ? c->style : 0;
      if (h) {
        // A header is written as text, so it gets no date format, whatever the model's cell holds.
        styles.add_xf(style, date_kind::none);
        if (strings) sp.string_ids.push_back(strings->add(*h));
        return;
      }
      if (c->has_formula) {
        const std::string* f = ws.formula(rv.number, col);
        if (f && f->size() > 8192)
          throw xlsx_error("formula in " + sp.ws->title() + "!" + cell_name(rv.number, col) +
                           " is longer than 8,192 characters");
      }
      date_kind k = date_kind_of(c->value);
      double serial = 0;
      // A date the workbook's date system cannot show is stored as text, so it must not get a date
      // format either.
      if (k != date_kind::none && !date_serial(c->value, wb.date1904, serial)) k = date_kind::none;
      styles.add_xf(style, k);
      const auto* text = std::get_if<cell_text>(&c->value);
      // string_ids holds no cell positions, so an index is matched to its cell by order alone.
      // Formula cells add none, and a writer must skip them likewise.
      if (text && strings && !c->has_formula) sp.string_ids.push_back(strings->add(text->view()));
    });
  }
}

std::string utc_now() {
  std::tm tm = os::utc_time(std::time(nullptr));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

// Corners may come in any order: "C5:A2" gives rows 2 to 5 and columns 1 to 3, so callers can rely
// on row1 <= row2 and col1 <= col2. A single cell is both corners.
cell_range parse_range(std::string_view ref) {
  std::size_t colon = ref.find(':');
  cell_pos a, b;
  bool ok = parse_cell_name(ref.substr(0, colon), a);
  b = a;
  if (ok && colon != std::string_view::npos) ok = parse_cell_name(ref.substr(colon + 1), b);
  if (!ok) throw xlsx_error("\"" + std::string(ref) + "\" is not a cell range");
  return {std::min(a.row, b.row), std::min(a.col, b.col), std::max(a.row, b.row),
          std::max(a.col, b.col)};
}

std::string range_name(const cell_range& r) {
  return cell_name(r.row1, r.col1) + ":" + cell_name(r.row2, r.col2);
}

namespace {

// A streamed sheet's model holds no row where the stream makes rows, and no table header there.
void check_stream(const sheet_plan& sp) {
  const row_stream& st = *sp.stream;
  // A last row before the first means the stream makes no rows, so nothing can clash.
  if (st.last_row() < st.first_row()) return;
  if (st.first_row() < 1 || st.last_row() > max_rows)
    throw xlsx_error("sheet " + sp.ws->title() + " streams rows outside the grid");
  auto inside = [&](int r) { return r >= st.first_row() && r <= st.last_row(); };
  // Rows with neither cells nor a height are let through, as row_cursor skips them too.
  for (const row_data& r : sp.ws->rows())
    if (inside(r.number) && (!r.cells.empty() || r.height))
      throw xlsx_error("sheet " + sp.ws->title() + " holds row " + std::to_string(r.number) +
                       " where its rows are streamed");
  for (const header_cell& h : sp.headers)
    if (inside(h.row))
      throw xlsx_error("sheet " + sp.ws->title() + " has a table header among streamed rows");
}

}  // namespace

// The plan keeps pointers into wb and to streaming, so both must outlive it.
write_plan make_plan(const workbook& wb, bool shared_strings, const streamed_save* streaming) {
  if (wb.sheet_count() == 0) throw xlsx_error("a workbook needs at least one sheet");
  if (streaming && shared_strings)
    throw xlsx_error("streamed rows write their texts inline, not as shared strings");
  write_plan plan;
  plan.wb = &wb;
  plan.streaming = streaming;
  plan.styles = std::make_unique<style_sheet>(wb.styles);
  if (shared_strings) plan.strings = std::make_unique<string_table>();
  plan.created = utc_now();
  std::set<std::string> sheet_names, table_names;
  // An index past the last sheet falls back to the first, so exactly one sheet is active.
  std::size_t active = wb.active_sheet < wb.sheet_count() ? wb.active_sheet : 0;
  plan.sheets.reserve(wb.sheet_count());
  for (std::size_t i = 0; i < wb.sheet_count(); ++i) {
    const worksheet& ws = wb.sheet(i);
    check_sheet_name(ws.title(), sheet_names);
    sheet_plan& sp = plan.sheets.emplace_back();
    sp.ws = &ws;
    sp.number = static_cast<int>(i + 1);
    sp.active = i == active;
    // Links come before tables, which number their relationships after them. Tables come before
    // check_stream() and plan_cells(), which both read the headers they add.
    plan_links(ws, sp);
    plan_tables(ws, sp, plan, table_names);
    plan_formats(ws, sp, *plan.styles);
    plan_pane(ws, sp);
    if (streaming)
      for (const auto& [index, stream] : streaming->streams)
        if (index == i) sp.stream = stream;
    if (sp.stream) check_stream(sp);
    plan_cells(wb, sp, *plan.styles, plan.strings.get());
  }
  return plan;
}

}  // namespace rowlark::xlsx_write

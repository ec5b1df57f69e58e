/*
 * Produces one worksheet's XML piece by piece, so that a large sheet need not be held as one
 * string. A sheet_source is a small state machine: next() appends the head, then batches of rows,
 * then the closing elements, and its result says whether to call again. Inside a row, write_cell
 * leaves the cell's start tag open and the value writers add the type attribute, the value and the
 * end tag. The plans supply what must be known beforehand, such as string ids, style indexes and
 * relationship ids.
 */
#include <charconv>
#include <cmath>

#include "platform/cell_ref.h"
#include "platform/xlsx_write_parts.h"
#include "platform/xml_emitter.h"

namespace rowlark::xlsx_write {

namespace {

// A threshold in bytes, not a cap: the row that crosses it is still written whole.
constexpr std::size_t piece_size = 1 << 16;

class sheet_source : public part_source {
 public:
  sheet_source(const write_plan& plan, const sheet_plan& sp)
      : plan_(plan), sp_(sp), ws_(*sp.ws), rows_(sp) {
    // Headers can lie to the right of the last stored cell, so both decide the size of the table
    // that write_cell indexes by column. Columns count from 1: a last column of 3 gives four
    // slots, with slot 0 left empty and A, B, C in 1 to 3.
    int last_col = ws_.max_col();
    for (const header_cell& h : sp.headers) last_col = std::max(last_col, h.col);
    letters_.resize(static_cast<std::size_t>(last_col) + 1);
    for (int c = 1; c <= last_col; ++c) letters_[c] = column_letters(c);
  }

  // Rewinds phase, cursor and string position together; a string position left from an earlier run
  // would give cells the wrong ids.
  void restart() override {
    phase_ = phase::head;
    rows_ = row_cursor(sp_);
    next_string_ = 0;
  }

  // The call that returns false may still have added data, as the last rows and the tail come with
  // it, so the caller must use the output before acting on the result. Calls after that add
  // nothing.
  bool next(std::string& out) override {
    xml_emitter x(out);
    switch (phase_) {
      case phase::head:
        head(x);
        phase_ = phase::rows;
        return true;
      case phase::rows:
        if (rows(x)) return true;
        tail(x);
        phase_ = phase::done;
        return false;
      case phase::done:
        return false;
    }
    return false;
  }

 private:
  enum class phase { head, rows, done };

  void head(xml_emitter& x);
  void views(xml_emitter& x);
  void columns(xml_emitter& x);
  bool rows(xml_emitter& x);
  void row(xml_emitter& x, const row_view& rv);
  void write_cell(xml_emitter& x, int row, int col, const cell* c, const std::string* header);
  void text_value(xml_emitter& x, const std::string& s, bool shared);
  void formula_value(xml_emitter& x, int row, int col, const cell& c);
  void tail(xml_emitter& x);

  const write_plan& plan_;
  const sheet_plan& sp_;
  const worksheet& ws_;
  std::vector<std::string> letters_;
  phase phase_ = phase::head;
  row_cursor rows_;
  // Position in sp_.string_ids, moved on by one for each shared text. Nothing is looked up per
  // cell, so the ids must be listed in the order in which the cells are written here, header texts
  // included.
  std::size_t next_string_ = 0;
  // The current row number as digits, formatted once in row() and reused in each cell reference of
  // that row. Twelve characters hold any 32-bit int; to_chars adds no terminating null, hence
  // row_len_.
  char row_digits_[12] = {};
  std::size_t row_len_ = 0;
};

void sheet_source::head(xml_emitter& x) {
  x.declaration();
  x.raw(
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">");
  int last_row = ws_.max_row(), last_col = ws_.max_col();
  for (const header_cell& h : sp_.headers) {
    last_row = std::max(last_row, h.row);
    last_col = std::max(last_col, h.col);
  }
  // A sheet reaching row 5, column 3 gives A1:C5; one that reaches only A1 gives the single
  // reference A1.
  std::string dim = cell_name(last_row, last_col);
  x.open("dimension").attr("ref", dim == "A1" ? dim : "A1:" + dim).close_empty();
  views(x);
  x.open("sheetFormatPr");
  if (ws_.default_column_width)
    x.attr_number("defaultColWidth", std::clamp(*ws_.default_column_width, 0.0, 255.0));
  x.attr("defaultRowHeight", "15").close_empty();
  columns(x);
  x.raw("<sheetData>");
}

void sheet_source::views(xml_emitter& x) {
  x.raw("<sheetViews><sheetView");
  if (sp_.active) x.attr("tabSelected", "1");
  x.attr("workbookViewId", "0");
  int xs = sp_.pane_col, ys = sp_.pane_row;
  if (xs == 0 && ys == 0) {
    x.raw("/></sheetViews>");
    return;
  }
  // With 4 rows and 13 columns frozen, the first scrolling cell is N5 and the active pane is
  // bottomRight. Frozen columns alone make it topRight, frozen rows alone bottomLeft.
  const char* pane = xs && ys ? "bottomRight" : xs ? "topRight" : "bottomLeft";
  std::string top_left = cell_name(ys + 1, xs + 1);
  x.raw("><pane");
  if (xs) x.attr("xSplit", xs);
  if (ys) x.attr("ySplit", ys);
  x.attr("topLeftCell", top_left).attr("activePane", pane).attr("state", "frozen").close_empty();
  x.open("selection").attr("pane", pane).attr("activeCell", top_left).attr("sqref", top_left);
  x.close_empty().raw("</sheetView></sheetViews>");
}

void sheet_source::columns(xml_emitter& x) {
  // The cols element is opened at the first range that has something to write, because the schema
  // does not allow it to be empty. A negative width counts as no width.
  bool any = false;
  for (const column_range& r : ws_.columns()) {
    bool width = r.width && *r.width >= 0;
    if (!width && !r.hidden) continue;
    if (!any) x.raw("<cols>");
    any = true;
    x.open("col").attr("min", r.min).attr("max", r.max);
    if (width) x.attr_number("width", std::min(*r.width, 255.0)).attr("customWidth", "1");
    if (r.hidden) x.attr("hidden", "1");
    x.close_empty();
  }
  if (any) x.raw("</cols>");
}

// Returns true when the piece is full and false when the cursor has run out; rows already added
// stay in the buffer and the tail follows them. The size tested is that of the whole buffer, so
// the caller has to empty it between pieces for rows to advance.
bool sheet_source::rows(xml_emitter& x) {
  row_view rv;
  while (x.buffer().size() < piece_size) {
    if (!rows_.next(rv)) return false;
    row(x, rv);
  }
  return true;
}

void sheet_source::row(xml_emitter& x, const row_view& rv) {
  auto r = std::to_chars(row_digits_, row_digits_ + sizeof row_digits_, rv.number);
  row_len_ = static_cast<std::size_t>(r.ptr - row_digits_);
  std::string& out = x.buffer();
  out.append("<row r=\"").append(row_digits_, row_len_).push_back('"');
  if (rv.data && rv.data->height)
    x.attr_number("ht", std::clamp(*rv.data->height, 0.0, 409.0)).attr("customHeight", "1");
  // A row with neither cells nor headers still gets its element, which may carry a height.
  if ((!rv.data || rv.data->cells.empty()) && rv.h_begin == rv.h_end) {
    out.append("/>");
    return;
  }
  out.push_back('>');
  for_each_cell(rv.data, rv.h_begin, rv.h_end, [&](int col, const cell* c, const std::string* h) {
    write_cell(x, rv.number, col, c, h);
  });
  out.append("</row>");
}

// Continues a start tag that is still open, hence the type attribute first. Text becomes a string
// id only if the caller allows it and the plan has a string table; otherwise it is written inline
// and next_string_ stays put.
void sheet_source::text_value(xml_emitter& x, const std::string& s, bool shared) {
  std::string& out = x.buffer();
  if (shared && plan_.strings) {
    out.append(" t=\"s\"><v>");
    x.number(sp_.string_ids[next_string_++]);
    out.append("</v></c>");
    return;
  }
  out.append(needs_space_preserve(s) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                     : " t=\"inlineStr\"><is><t>");
  x.text(s, max_cell_text_units);
  out.append("</t></is></c>");
}

// A header text takes precedence over the cell's own value and formula but keeps the cell's style.
// The cell may be null only when a header is given.
void sheet_source::write_cell(xml_emitter& x, int row, int col, const cell* c,
                              const std::string* h) {
  std::string& out = x.buffer();
  out.append("<c r=\"").append(letters_[col]).append(row_digits_, row_len_).push_back('"');
  std::uint32_t style = c ? c->style : 0;
  date_kind k = h || !c ? date_kind::none : date_kind_of(c->value);
  double serial = 0;
  // A date without a serial in the workbook's date system loses its date kind before the style is
  // chosen, so the text written for it below does not get a date format.
  if (k != date_kind::none && !date_serial(c->value, plan_.wb->date1904, serial))
    k = date_kind::none;
  std::uint32_t xf = plan_.styles->xf(style, k);
  // Index 0 is what a missing s attribute means, so it is left out.
  if (xf) {
    out.append(" s=\"");
    x.number(xf);
    out.push_back('"');
  }
  if (h) return text_value(x, *h, true);
  if (c->has_formula) return formula_value(x, row, col, *c);
  switch (kind_of(c->value)) {
    case value_kind::empty:
      out.append("/>");
      return;
    case value_kind::text:
      return text_value(x, std::get<std::string>(c->value), true);
    case value_kind::integer:
      out.append("><v>");
      x.number(std::get<std::int64_t>(c->value));
      out.append("</v></c>");
      return;
    case value_kind::floating: {
      double d = std::get<double>(c->value);
      // A numeric cell cannot hold NaN or infinity, so these become an error value.
      if (!std::isfinite(d)) {
        out.append(" t=\"e\"><v>#NUM!</v></c>");
        return;
      }
      out.append("><v>");
      x.number(d);
      out.append("</v></c>");
      return;
    }
    case value_kind::boolean:
      out.append(std::get<bool>(c->value) ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>");
      return;
    default:
      if (k == date_kind::none) return text_value(x, date_text(c->value), false);
      out.append("><v>");
      x.number(serial);
      out.append("</v></c>");
      return;
  }
}

// Goes over the value's kind twice, because the type attribute belongs in the start tag while the
// cached value follows the f element. Both switches must agree on each kind. An empty value gives
// a formula without a cached result, and text results use the str type, which takes no string id.
void sheet_source::formula_value(xml_emitter& x, int row, int col, const cell& c) {
  std::string& out = x.buffer();
  const std::string* f = ws_.formula(row, col);
  std::string_view text = f ? std::string_view(*f) : std::string_view();
  // The file format stores formulas without the equals sign: "=SUM(A1)" is written as "SUM(A1)".
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  const cell_value& v = c.value;
  std::string cached;
  double serial = 0;
  switch (kind_of(v)) {
    case value_kind::empty:
      break;
    case value_kind::text:
      cached = std::get<std::string>(v);
      out.append(" t=\"str\"");
      break;
    case value_kind::boolean:
      out.append(" t=\"b\"");
      break;
    case value_kind::floating:
      if (!std::isfinite(std::get<double>(v))) out.append(" t=\"e\"");
      break;
    case value_kind::integer:
      break;
    default:
      if (!date_serial(v, plan_.wb->date1904, serial)) {
        cached = date_text(v);
        out.append(" t=\"str\"");
      }
      break;
  }
  out.append("><f>");
  x.text(text);
  out.append("</f>");
  switch (kind_of(v)) {
    case value_kind::empty:
      break;
    case value_kind::text:
      out.append("<v>");
      x.text(cached, max_cell_text_units);
      out.append("</v>");
      break;
    case value_kind::boolean:
      out.append(std::get<bool>(v) ? "<v>1</v>" : "<v>0</v>");
      break;
    case value_kind::integer:
      out.append("<v>");
      x.number(std::get<std::int64_t>(v));
      out.append("</v>");
      break;
    case value_kind::floating:
      out.append("<v>");
      if (std::isfinite(std::get<double>(v)))
        x.number(std::get<double>(v));
      else
        out.append("#NUM!");
      out.append("</v>");
      break;
    default:
      out.append("<v>");
      // The cached text is filled for a date only when no serial was found, so it tells which form
      // the first switch announced.
      if (cached.empty())
        x.number(serial);
      else
        x.text(cached);
      out.append("</v>");
      break;
  }
  out.append("</c>");
}

// The schema fixes the order of these elements after sheetData: conditional formats, hyperlinks,
// margins, table parts. Moving one makes the sheet invalid.
void sheet_source::tail(xml_emitter& x) {
  x.raw("</sheetData>");
  // Runs from 1 across the whole sheet. A lower number is applied first, so the order of the plans
  // decides which rule wins.
  int priority = 0;
  for (const format_plan& f : sp_.formats) {
    x.open("conditionalFormatting").attr("sqref", f.def->ref).close_start();
    x.open("cfRule").attr("type", "cellIs").attr("dxfId", f.dxf).attr("priority", ++priority);
    x.attr("operator", f.def->op);
    if (f.def->stop_if_true) x.attr("stopIfTrue", "1");
    x.close_start().open("formula").close_start().text(f.formula).end("formula");
    x.end("cfRule").end("conditionalFormatting");
  }
  if (!sp_.links.empty()) {
    x.raw("<hyperlinks>");
    for (const link_plan& l : sp_.links) {
      x.open("hyperlink").attr("ref", l.ref);
      if (!l.rel_id.empty()) x.attr("r:id", l.rel_id);
      if (!l.location.empty()) x.attr("location", l.location);
      x.close_empty();
    }
    x.raw("</hyperlinks>");
  }
  x.raw(
      "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
      "footer=\"0.3\"/>");
  if (!sp_.tables.empty()) {
    x.open("tableParts").attr("count", sp_.tables.size()).close_start();
    for (const table_plan& t : sp_.tables) x.open("tablePart").attr("r:id", t.rel_id).close_empty();
    x.end("tableParts");
  }
  x.raw("</worksheet>");
}

}  // namespace

// The part keeps references to the plan, the sheet plan and its worksheet, so these must outlive
// it.
std::unique_ptr<part_source> sheet_part(const write_plan& plan, const sheet_plan& sheet) {
  return std::make_unique<sheet_source>(plan, sheet);
}

}  // namespace rowlark::xlsx_write

#include <charconv>
#include <cmath>
#include <cstring>

#include "xlsx/model/cell_ref.h"
#include "xlsx/write/parts.h"
#include "xlsx/write/xml_emitter.h"

namespace rowlark::xlsx_write {

namespace {

constexpr std::size_t piece_size = 1 << 16;

// Appends to a string through a raw pointer, the hot path of a sheet: room() grows the string
// ahead of the writes and done() marks how far they went; the string is trimmed at the end.
class cursor {
 public:
  explicit cursor(std::string& s) : s_(s), n_(s.size()) {}
  ~cursor() { s_.resize(n_); }
  cursor(const cursor&) = delete;
  cursor& operator=(const cursor&) = delete;

  char* room(std::size_t k) {
    if (n_ + k > s_.size()) s_.resize(std::max(n_ + k, 2 * s_.size() + 4096));
    return s_.data() + n_;
  }
  void done(char* end) { n_ = static_cast<std::size_t>(end - s_.data()); }
  std::size_t size() const { return n_; }
  // The string as written so far, for ordinary appends until resume().
  std::string& sync() {
    s_.resize(n_);
    return s_;
  }
  void resume() { n_ = s_.size(); }

 private:
  std::string& s_;
  std::size_t n_;
};

template <std::size_t N>
char* put(char* p, const char (&lit)[N]) {
  std::memcpy(p, lit, N - 1);
  return p + N - 1;
}

char* put(char* p, const char* s, std::size_t n) {
  std::memcpy(p, s, n);
  return p + n;
}

class sheet_source : public part_source {
 public:
  sheet_source(const write_plan& plan, const sheet_plan& sp)
      : plan_(plan), sp_(sp), ws_(*sp.ws), rows_(sp) {
    int last_col = ws_.max_col();
    for (const header_cell& h : sp.headers) last_col = std::max(last_col, h.col);
    letters_.resize(static_cast<std::size_t>(last_col) + 1);
    for (int c = 1; c <= last_col; ++c) letters_[c] = column_letters(c);
  }

  void restart() override {
    phase_ = phase::head;
    rows_ = row_cursor(sp_);
    next_string_ = 0;
  }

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
  void row(cursor& cur, const row_view& rv);
  void write_cell(cursor& cur, int row, int col, const cell* c, const std::string* header);
  static char* inline_text(char* p, std::string_view s);
  void formula_value(cursor& cur, int row, int col, const cell& c);
  void tail(xml_emitter& x);

  const write_plan& plan_;
  const sheet_plan& sp_;
  const worksheet& ws_;
  std::vector<std::string> letters_;
  phase phase_ = phase::head;
  row_cursor rows_;
  std::size_t next_string_ = 0;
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

bool sheet_source::rows(xml_emitter& x) {
  cursor cur(x.buffer());
  row_view rv;
  while (cur.size() < piece_size) {
    if (!rows_.next(rv)) return false;
    row(cur, rv);
  }
  return true;
}

void sheet_source::row(cursor& cur, const row_view& rv) {
  auto r = std::to_chars(row_digits_, row_digits_ + sizeof row_digits_, rv.number);
  row_len_ = static_cast<std::size_t>(r.ptr - row_digits_);
  char* p = cur.room(96);
  p = put(p, "<row r=\"");
  p = put(p, row_digits_, row_len_);
  *p++ = '"';
  if (rv.data && rv.data->height) {
    p = put(p, " ht=\"");
    p = std::to_chars(p, p + 32, std::clamp(*rv.data->height, 0.0, 409.0)).ptr;
    p = put(p, "\" customHeight=\"1\"");
  }
  if ((!rv.data || rv.data->cells.empty()) && rv.h_begin == rv.h_end) {
    cur.done(put(p, "/>"));
    return;
  }
  *p++ = '>';
  cur.done(p);
  for_each_cell(rv.data, rv.h_begin, rv.h_end, [&](int col, const cell* c, const std::string* h) {
    write_cell(cur, rv.number, col, c, h);
  });
  cur.done(put(cur.room(8), "</row>"));
}

char* sheet_source::inline_text(char* p, std::string_view s) {
  p = needs_space_preserve(s) ? put(p, " t=\"inlineStr\"><is><t xml:space=\"preserve\">")
                              : put(p, " t=\"inlineStr\"><is><t>");
  p = escape_text(p, s, max_cell_text_units);
  return put(p, "</t></is></c>");
}

// Room for a text: the cut keeps at most 32,767 units, four bytes each at the most.
std::size_t text_room(std::string_view s) {
  return escaped_bound(std::min(s.size(), 4 * max_cell_text_units));
}

void sheet_source::write_cell(cursor& cur, int row, int col, const cell* c, const std::string* h) {
  const std::string* text = h ? h : c ? std::get_if<std::string>(&c->value) : nullptr;
  char* p = cur.room(128 + (text ? text_room(*text) : 0));
  p = put(p, "<c r=\"");
  p = put(p, letters_[col].data(), letters_[col].size());
  p = put(p, row_digits_, row_len_);
  *p++ = '"';
  std::uint32_t style = c ? c->style : 0;
  date_kind k = h || !c ? date_kind::none : date_kind_of(c->value);
  double serial = 0;
  if (k != date_kind::none && !date_serial(c->value, plan_.wb->date1904, serial))
    k = date_kind::none;
  if (std::uint32_t xf = plan_.styles->xf(style, k)) {
    p = put(p, " s=\"");
    p = std::to_chars(p, p + 12, xf).ptr;
    *p++ = '"';
  }
  if (!h && c->has_formula) {
    cur.done(p);
    formula_value(cur, row, col, *c);
    return;
  }
  if (text) {
    if (plan_.strings) {
      p = put(p, " t=\"s\"><v>");
      p = std::to_chars(p, p + 12, sp_.string_ids[next_string_++]).ptr;
      cur.done(put(p, "</v></c>"));
    } else {
      cur.done(inline_text(p, *text));
    }
    return;
  }
  switch (kind_of(c->value)) {
    case value_kind::empty:
      p = put(p, "/>");
      break;
    case value_kind::integer:
      p = put(p, "><v>");
      p = std::to_chars(p, p + 24, std::get<std::int64_t>(c->value)).ptr;
      p = put(p, "</v></c>");
      break;
    case value_kind::floating: {
      double d = std::get<double>(c->value);
      if (!std::isfinite(d)) {
        p = put(p, " t=\"e\"><v>#NUM!</v></c>");
        break;
      }
      p = put(p, "><v>");
      p = std::to_chars(p, p + 32, d).ptr;
      p = put(p, "</v></c>");
      break;
    }
    case value_kind::boolean:
      p = std::get<bool>(c->value) ? put(p, " t=\"b\"><v>1</v></c>")
                                   : put(p, " t=\"b\"><v>0</v></c>");
      break;
    default:
      if (k == date_kind::none) {
        // Outside the date system: the value's own text, so nothing of it is lost.
        std::string t = date_value_text(c->value);
        cur.done(p);
        p = inline_text(cur.room(128 + text_room(t)), t);
        break;
      }
      p = put(p, "><v>");
      p = std::to_chars(p, p + 32, serial).ptr;
      p = put(p, "</v></c>");
      break;
  }
  cur.done(p);
}

void sheet_source::formula_value(cursor& cur, int row, int col, const cell& c) {
  std::string& out = cur.sync();
  xml_emitter x(out);
  const std::string* f = ws_.formula(row, col);
  std::string_view text = f ? std::string_view(*f) : std::string_view();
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
        cached = date_value_text(v);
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
      if (cached.empty())
        x.number(serial);
      else
        x.text(cached);
      out.append("</v>");
      break;
  }
  out.append("</c>");
  cur.resume();
}

void sheet_source::tail(xml_emitter& x) {
  x.raw("</sheetData>");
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

std::unique_ptr<part_source> sheet_part(const write_plan& plan, const sheet_plan& sheet) {
  return std::make_unique<sheet_source>(plan, sheet);
}

}  // namespace rowlark::xlsx_write

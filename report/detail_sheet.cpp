#include "report/detail_sheet.h"

#include <algorithm>
#include <cstdio>

#include "diag/dlog.h"
#include "engine/constants.h"
#include "engine/progress.h"
#include "engine/row_keys.h"
#include "engine/value_text.h"
#include "report/column_widths.h"
#include "report/transfer.h"
#include "xlsx/model/cell_ref.h"

namespace rowlark {

namespace {

// Tags of style_cache::derived used here (the transfer unit keeps 0 ... 15).
constexpr std::uint32_t tag_grey_fill = 16;
constexpr std::uint32_t tag_grey_font = 17;

// The three regions of a detail sheet, each `columns` wide (the larger of the two sheets' last
// columns), with a separator column before each and one after the last.
struct layout {
  int columns;
  int left_first, left_last;      // the L copy, from column O
  int right_first, right_last;    // the R copy
  int merged_first, merged_last;  // the merged row
};

layout make_layout(int columns) {
  layout g{};
  g.columns = columns;
  g.left_first = 15;
  g.left_last = g.left_first + columns - 1;
  g.right_first = g.left_first + columns + 1;
  g.right_last = g.right_first + columns - 1;
  g.merged_first = g.right_first + columns + 1;
  g.merged_last = g.merged_first + columns - 1;
  return g;
}

void check_width(const layout& g, const std::string& sname1, const std::string& sname2) {
  long last = static_cast<long>(g.merged_last) + 1;  // the trailing separator
  if (last > max_cols)
    throw report_limit_error(sname1 + " / " + sname2 + ": 詳細シートの列数 " +
                             std::to_string(last) + " が上限 16384（XFD）を超えます");
}

std::string extent_text(const worksheet* ws) {
  if (!ws) return "-";
  extent e = sheet_extent(ws);
  return "A1:" + cell_name(e.last_row, e.last_column);
}

// Before the keys, which take memory by the extent: the cells the sheet could come to hold.
void check_cells(const layout& g, const detail_sheet_input& in) {
  const std::uint64_t rows = static_cast<std::uint64_t>(sheet_extent(in.left).last_row) +
                             static_cast<std::uint64_t>(sheet_extent(in.right).last_row);
  const std::uint64_t columns = static_cast<std::uint64_t>(g.merged_last) + 1;
  if (rows * columns <= in.max_cells) return;
  throw report_limit_error(in.left_name + " / " + in.right_name + ": 詳細シートのセル数が最大 " +
                           std::to_string(rows * columns) + "（最大 " + std::to_string(rows) +
                           " 行 × " + std::to_string(columns) + " 列。L は " +
                           extent_text(in.left) + "、R は " + extent_text(in.right) +
                           "）となり、上限 " + std::to_string(in.max_cells) + " を超えます");
}

void check_height(std::size_t output_rows, const std::string& sname1, const std::string& sname2) {
  std::size_t last = output_rows + 4;
  if (last > static_cast<std::size_t>(max_rows))
    throw report_limit_error(sname1 + " / " + sname2 + ": 詳細シートの行数 " +
                             std::to_string(last) + " が上限 1048576 を超えます");
}

std::string two_decimals(double ratio) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", ratio);
  return buf;
}

font sized(double size, bool bold) {
  font f;
  f.size = size;
  f.bold = bold;
  return f;
}

font grey_font() {
  font f;
  f.col = rgb_color(separator_grey);
  return f;
}

void set_font(worksheet& ws, int row, int col, const font& f) {
  cell_style s = ws.style(row, col);
  s.fnt = f;
  ws.set_style(row, col, s);
}

void set_grey_fill(worksheet& ws, int row, int col, style_cache& styles) {
  cell& c = ws.at(row, col);
  c.style = styles.derived(c.style, tag_grey_fill,
                           [](cell_style& s) { s.fil = fill::solid(rgb_color(separator_grey)); });
}

// One detail row, from its differences: the number, both copies, the merged region, the flag,
// the similarity and the grey separators. Returns whether the row is flagged.
bool write_row(worksheet& tws, const layout& g, const aligned_pair& pair, output_row o, int r,
               style_cache& styles) {
  const worksheet* l = o.left ? pair.left : nullptr;
  const worksheet* rs = o.right ? pair.right : nullptr;
  const row_difference d = differences(pair, o);
  tws.reserve_cells(r, static_cast<std::size_t>(3 * g.columns + 12));
  tws.set_formula(r, 1, "ROW() - 4", std::int64_t{r - 4});
  // Creating the cells in column order keeps each row's cell list append-only.
  if (l) tws.at(r, 2);
  if (rs) tws.at(r, 3);
  align_leading_columns(tws, r, styles);
  if (l && rs) tws.at(r, 8);
  copy_row({l, o.left}, {tws, r, g.left_first, g.columns}, 2, d.left_joined, styles);
  copy_row({rs, o.right}, {tws, r, g.right_first, g.columns}, 3, d.right_joined, styles);
  merge_row({l, o.left}, {rs, o.right}, {tws, r, g.merged_first, g.columns}, d.changes, styles);
  tws.set_value(r, 6, std::string(d.flagged ? "x" : ""));
  if (d.similarity) tws.set_value(r, 8, two_decimals(*d.similarity));
  for (int c : {g.left_first - 1, g.right_first - 1, g.merged_first - 1, g.merged_last + 1})
    set_grey_fill(tws, r, c, styles);
  return d.flagged;
}

void set_widths(worksheet& tws, const layout& g, const worksheet* ws1, const worksheet* ws2) {
  const worksheet& left = ws1 ? *ws1 : *ws2;
  const worksheet& right = ws2 ? *ws2 : *ws1;
  copy_column_widths(left, tws, g.left_first, g.columns);
  copy_column_widths(right, tws, g.right_first, g.columns);
  copy_column_widths(left, tws, g.merged_first, g.columns);
}

std::string settings_line(const detail_sheet_input& in) {
  return "ファイル名(L): " + shown_path(in.left_path, in.separator) +
         " / ファイル名(R): " + shown_path(in.right_path, in.separator) + " @ Created by " +
         toolname + " v." + version + ". threshold=" + value_text(in.threshold) + ". " +
         in.columns.label + ".";
}

void write_title_rows(worksheet& tws, const std::string& settings) {
  tws.set_value(1, 1, std::string(toolname) + " 比較・差分結果 詳細シート");
  set_font(tws, 1, 1, sized(22, true));
  cell_style link;
  link.named_style = "Hyperlink";
  link.fnt = hyperlink_font();
  tws.set_value(1, 18, settings);
  tws.set_style(1, 18, link);
  tws.hyperlinks.push_back({.row = 1, .col = 18, .target = homepage, .location = ""});
  tws.set_value(3, 1, std::string("#"));
  link.fnt = sized(18, false);
  tws.set_style(3, 1, link);
  tws.hyperlinks.push_back(
      {.row = 3, .col = 1, .target = "", .location = "'" + std::string(toolname) + "'!A1"});
}

void write_headings(worksheet& tws, const layout& g, const std::string& sname1,
                    const std::string& sname2) {
  const char* heads[] = {"結合文字(L)",   "結合文字(R)", reviewer1_label,
                         reviewer2_label, "差分有無",    "差分理由"};
  for (int c = 2; c <= 7; ++c) tws.set_value(3, c, std::string(heads[c - 2]));
  set_font(tws, 3, 14, grey_font());
  const std::pair<int, std::string> titles[] = {{g.left_first, sname1},
                                                {g.right_first, sname2},
                                                {g.merged_first, sname1 + " \u21D2 " + sname2}};
  for (const auto& [c, text] : titles) {
    tws.set_value(3, c, text);
    set_font(tws, 3, c, sized(18, true));
  }
  tws.set_column_width(1, 5.0);
  tws.set_column_width(6, 3.0);
  tws.set_column_width(7, 15.0);
  for (int c : {2, 3, 8, 9, 10, 11, 12, 13}) tws.set_column_hidden(c, true);
}

void write_labels(worksheet& tws, const layout& g, style_cache& styles) {
  std::uint32_t id = styles.derived(0, tag_grey_font, [](cell_style& s) { s.fnt = grey_font(); });
  for (int c = 1; c <= g.merged_last; ++c) {
    cell& lc = tws.at(4, c);
    lc.value = "label" + std::to_string(c);
    lc.style = id;
  }
}

void add_table(worksheet& tws, const layout& g, int rmax, table_names& names) {
  table_def t;
  t.display_name = "t_" + names.next();
  t.ref = "A4:" + cell_name(rmax - 1, g.merged_last);
  t.style_name = "s_" + names.next();
  t.show_first_column = t.show_last_column = false;
  t.show_row_stripes = t.show_column_stripes = true;
  if (rmax > 5) tws.tables.push_back(t);  // a table needs a data row
}

// The grey rule of row 2, the labels of row 4 and the separators of rows 1 to 4; each detail row
// greys its own separators.
void grey_separators(worksheet& tws, const layout& g, style_cache& styles) {
  for (int c = 1; c <= g.merged_last; ++c) {
    set_grey_fill(tws, 2, c, styles);
    set_grey_fill(tws, 4, c, styles);
  }
  tws.set_row_height(2, 2.0);
  for (int c : {g.left_first - 1, g.right_first - 1, g.merged_first - 1}) {
    for (int r = 3; r <= 4; ++r) set_grey_fill(tws, r, c, styles);
    tws.set_column_width(c, 5.0);
  }
  for (int r = 1; r <= 4; ++r) set_grey_fill(tws, r, g.merged_last + 1, styles);
  tws.set_column_width(g.merged_last + 1, 5.0);
}

void add_highlighting(worksheet& tws, const layout& g, int rmax) {
  if (rmax <= 5) return;
  conditional_format f;
  f.op = "notEqual";
  f.stop_if_true = true;
  f.dxf_fill = change_fill();
  f.dxf_font = change_font();
  f.ref = "O5:" + cell_name(rmax - 1, g.left_last);
  f.formula = cell_name(5, g.right_first);
  tws.conditional_formats.push_back(f);
  f.ref = cell_name(5, g.right_first) + ":" + cell_name(rmax - 1, g.right_last);
  f.formula = "O5";
  tws.conditional_formats.push_back(f);
}

}  // namespace

namespace {

// Rows of about this many cells, and of no more than about this many bytes of text, make a
// block: enough to keep a thread busy, few enough that the blocks in flight stay small (each is
// held as cells and as XML, and a few more are in flight than there are threads). Rows of long
// texts would otherwise make blocks of tens of megabytes.
constexpr int cells_per_block = 1 << 14;
constexpr std::size_t text_per_block = 1 << 18;

// The bytes of text of a detail row, about: its left, right and merged regions each hold about
// the texts of a source row. Only texts count, as they alone can be long.
std::size_t text_per_row(const worksheet* left, const worksheet* right) {
  std::size_t bytes = 0, rows = 0;
  for (const worksheet* ws : {left, right}) {
    if (!ws) continue;
    rows += static_cast<std::size_t>(ws->max_row());
    for (const row_data& r : ws->rows())
      for (const cell& c : r.cells)
        if (const auto* text = std::get_if<cell_text>(&c.value)) bytes += text->view().size();
  }
  return 3 * bytes / std::max<std::size_t>(1, rows);
}

}  // namespace

void check_detail_size(const detail_sheet_input& in) {
  dlog("-, start(" + (in.left ? in.left->title() : in.right->title()) + ")");
  layout g =
      make_layout(std::max(sheet_extent(in.left).last_column, sheet_extent(in.right).last_column));
  check_width(g, in.left_name, in.right_name);
  check_cells(g, in);
}

detail_rows::detail_rows(worksheet& tws, const aligned_pair& pair, const detail_sheet_input& in,
                         table_names& names)
    : pair_(pair), in_(in) {
  layout g = make_layout(pair.columns);
  check_width(g, in.left_name, in.right_name);
  check_height(pair.rows.size(), in.left_name, in.right_name);
  text_per_row_ = text_per_row(pair.left, pair.right);
  columns_ = g.columns;
  last_column_ = g.merged_last + 1;

  style_cache styles(tws.parent());
  const int rmax = 5 + static_cast<int>(pair.rows.size());
  set_widths(tws, g, pair.left, pair.right);
  write_title_rows(tws, settings_line(in));
  write_headings(tws, g, in.left_name, in.right_name);
  write_labels(tws, g, styles);
  add_table(tws, g, rmax, names);
  tws.frozen_at = "N5";
  grey_separators(tws, g, styles);
  add_highlighting(tws, g, rmax);
}

int detail_rows::rows_per_block() const {
  const int by_cells = std::max(16, cells_per_block / (3 * columns_ + 17));
  const std::size_t by_text = text_per_block / std::max<std::size_t>(1, text_per_row_);
  return std::max(1, std::min(by_cells, static_cast<int>(std::min<std::size_t>(by_text, 1 << 20))));
}

void detail_rows::make_rows(int from, int to, worksheet& rows) {
  const layout g = make_layout(columns_);
  style_cache styles(rows.parent());
  std::size_t flagged = 0;
  for (int r = from; r < to; ++r)
    flagged += write_row(rows, g, pair_, pair_.rows[static_cast<std::size_t>(r - 5)], r, styles);
  flagged_ += flagged;
}

void detail_rows::rows_written(int, int to) {
  if (in_.on_rows) in_.on_rows(static_cast<std::size_t>(to - 5), pair_.rows.size());
}

pair_counts detail_rows::counts() const {
  pair_counts n = pair_.counts;
  n.flagged = flagged_.load();
  return n;
}

pair_counts build_detail_sheet(worksheet& tws, const detail_sheet_input& in, table_names& names) {
  check_detail_size(in);
  const aligned_pair pair = align_sheets(in.left, in.right, in.threshold, in.columns, in.threads);
  detail_rows rows(tws, pair, in, names);
  for (int from = rows.first_row(); from <= rows.last_row(); from += rows.rows_per_block()) {
    if (in.cancel.stop_requested()) throw run_cancelled();
    const int to = std::min(from + rows.rows_per_block(), rows.last_row() + 1);
    rows.make_rows(from, to, tws);
    rows.rows_written(from, to);
  }
  return rows.counts();
}

}  // namespace rowlark

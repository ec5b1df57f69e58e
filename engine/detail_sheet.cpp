/*
 * Builds one detail sheet of the report from up to two source sheets. cr_ws() settles the column
 * layout, takes the row keys of both sheets, lines the rows up by them and then writes one output
 * row at a time from row 5 on: left copy, right copy and merged region side by side, with the flag
 * and the similarity in front of them. The frame (titles, labels, table, separators, conditional
 * formats) follows, partly because its ranges depend on the row count. The size checks throw
 * before the target sheet is touched.
 */
#include "engine/detail_sheet.h"

#include <algorithm>
#include <cstdio>

#include "diag/dlog.h"
#include "engine/alignment.h"
#include "engine/column_widths.h"
#include "engine/shared.h"
#include "engine/transfer.h"
#include "xlsx/model/cell_ref.h"

namespace rowlark {

std::string shown_path(std::string_view path, char sep) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', sep);
  return out;
}

namespace {

// Tags of style_cache::derived used here (the transfer unit keeps 0 ... 15).
constexpr std::uint32_t tag_grey_fill = 16;
constexpr std::uint32_t tag_grey_font = 17;

// First and last columns of the three regions.
struct layout {
  int cmax, sidx1, eidx1, sidx2, eidx2, sidx3, eidx3;
};

// Leaves one free column after each region for a grey separator. With cmax 3 the regions take
// columns 15-17, 19-21 and 23-25, and 26 is the trailing separator. The start column 15 is
// repeated as the literal "O5" in add_highlighting(), so the two have to move together.
layout make_layout(int cmax) {
  layout g{};
  g.cmax = cmax;
  g.sidx1 = 15;
  g.eidx1 = g.sidx1 + cmax - 1;
  g.sidx2 = g.sidx1 + cmax + 1;
  g.eidx2 = g.sidx2 + cmax - 1;
  g.sidx3 = g.sidx2 + cmax + 1;
  g.eidx3 = g.sidx3 + cmax - 1;
  return g;
}

// The sheet ends at column 3 * cmax + 17, so 5455 source columns still fit (16382) and 5456 do not
// (16385).
void check_width(const layout& g, const std::string& sname1, const std::string& sname2) {
  long last = static_cast<long>(g.eidx3) + 1;  // the trailing separator
  if (last > max_cols)
    throw report_limit_error(sname1 + " / " + sname2 + ": 詳細シートの列数 " +
                             std::to_string(last) + " が上限 16384（XFD）を超えます");
}

// The four rows above the data count too, which leaves room for 1048572 aligned rows.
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
  f.col = rgb_color(grey);
  return f;
}

void set_font(worksheet& ws, int row, int col, const font& f) {
  cell_style s = ws.style(row, col);
  s.fnt = f;
  ws.set_style(row, col, s);
}

// Derives from the style the cell already has, so a font set earlier survives the fill.
void set_grey_fill(worksheet& ws, int row, int col, style_cache& styles) {
  cell& c = ws.at(row, col);
  c.style = styles.derived(c.style, tag_grey_fill,
                           [](cell_style& s) { s.fil = fill::solid(rgb_color(grey)); });
}

// The row keys of both sheets, which also give the joined texts when every column counts.
struct sheet_keys {
  // Entry 0 belongs to row 1, hence the "- 1" where write_row() looks a key up.
  std::vector<std::string> left, right;
  bool joinable;
};

// One detail row: the number, both copies, the merged region, the flag and the similarity.
void write_row(worksheet& tws, const layout& g, const worksheet* ws1, const worksheet* ws2,
               const sheet_keys& keys, output_row o, int r, style_cache& styles) {
  // Row number 0 means that this side has no row here; the null pointer made from it tells the
  // calls below.
  const worksheet* l = o.left ? ws1 : nullptr;
  const worksheet* rs = o.right ? ws2 : nullptr;
  tws.reserve_cells(r, static_cast<std::size_t>(3 * g.cmax + 12));
  tws.set_formula(r, 1, "ROW() - 4", std::int64_t{r - 4});
  // Creating the cells in column order keeps each row's cell list append-only.
  if (l) tws.at(r, 2);
  if (rs) tws.at(r, 3);
  fxr(tws, r, styles);
  if (l && rs) tws.at(r, 8);
  const std::string* lkey = l && keys.joinable ? &keys.left[o.left - 1] : nullptr;
  const std::string* rkey = rs && keys.joinable ? &keys.right[o.right - 1] : nullptr;
  auto jl = cpr(l, tws, o.left, g.sidx1, g.cmax, r, 2, styles, lkey);
  auto jr = cpr(rs, tws, o.right, g.sidx2, g.cmax, r, 3, styles, rkey);
  // Needed beside the joined texts: cells "ab", "c" against "a", "bc" join to "abc" on both sides,
  // and then only this result can flag the row. For an unpaired row it is ignored.
  bool changed = muxr(l, rs, tws, o.left, o.right, g.sidx3, g.cmax, r, styles);
  // Joined texts carry no cell boundaries, so a highlighted cell also flags a paired row.
  bool flag = jl != jr || (l && rs && changed);
  // The summary's formulas count the "x" marks in column F, so the flag cannot move without them.
  tws.set_value(r, 6, std::string(flag ? "x" : ""));
  // Equal texts skip the ratio. A flagged row can show 1.00 as well, since a ratio of 0.996 rounds
  // to it.
  if (jl && jr) tws.set_value(r, 8, two_decimals(*jl == *jr ? 1.0 : similarity_ratio(*jl, *jr)));
}

// A missing sheet borrows the other's widths, so at least one must be present. The merged region
// follows the left sheet when there is one.
void set_widths(worksheet& tws, const layout& g, const worksheet* ws1, const worksheet* ws2) {
  const worksheet& left = ws1 ? *ws1 : *ws2;
  const worksheet& right = ws2 ? *ws2 : *ws1;
  cwdt(left, tws, g.sidx1, g.cmax);
  cwdt(right, tws, g.sidx2, g.cmax);
  cwdt(left, tws, g.sidx3, g.cmax);
}

std::string settings_line(const std::string& fname1, const std::string& fname2, double threshold,
                          char sep) {
  return "ファイル名(L): " + shown_path(fname1, sep) +
         " / ファイル名(R): " + shown_path(fname2, sep) + " @ Created by " + toolname + " v." +
         version + ". threshold=" + value_text(threshold) + ". " + diffstr2 + ".";
}

void write_title_rows(worksheet& tws, const std::string& settings) {
  tws.set_value(1, 1, std::string(toolname) + " 比較・差分結果 詳細シート");
  set_font(tws, 1, 1, sized(22, true));
  cell_style link;
  link.named_style = "Hyperlink";
  link.fnt = hyperlink_font();
  tws.set_value(1, 18, settings);
  tws.set_style(1, 18, link);
  tws.hyperlinks.push_back({1, 18, homepage, ""});
  tws.set_value(3, 1, std::string("#"));
  link.fnt = sized(18, false);
  tws.set_style(3, 1, link);
  // Leads back to the summary, which the run titles with toolname; the two names must stay the
  // same.
  tws.hyperlinks.push_back({3, 1, "", "'" + std::string(toolname) + "'!A1"});
}

void write_headings(worksheet& tws, const layout& g, const std::string& sname1,
                    const std::string& sname2) {
  // The reviewer headings land in columns D and E, which the summary's OK/NG formulas read.
  const char* heads[] = {"結合文字(L)", "結合文字(R)", check1, check2, "差分有無", "差分理由"};
  for (int c = 2; c <= 7; ++c) tws.set_value(3, c, std::string(heads[c - 2]));
  set_font(tws, 3, 14, grey_font());
  const std::pair<int, std::string> titles[] = {
      {g.sidx1, sname1}, {g.sidx2, sname2}, {g.sidx3, sname1 + " \u21D2 " + sname2}};
  for (const auto& [c, text] : titles) {
    tws.set_value(3, c, text);
    set_font(tws, 3, c, sized(18, true));
  }
  tws.set_column_width(1, 5.0);
  tws.set_column_width(6, 3.0);
  tws.set_column_width(7, 15.0);
  for (int c : {2, 3, 8, 9, 10, 11, 12, 13}) tws.set_column_hidden(c, true);
}

// A table needs distinct, non-empty headings, which the column number ensures. The style is
// assigned outright, so the grey fill of row 4 has to come after this.
void write_labels(worksheet& tws, const layout& g, style_cache& styles) {
  std::uint32_t id = styles.derived(0, tag_grey_font, [](cell_style& s) { s.fnt = grey_font(); });
  for (int c = 1; c <= g.eidx3; ++c) {
    cell& lc = tws.at(4, c);
    lc.value = "label" + std::to_string(c);
    lc.style = id;
  }
}

// rmax is the row after the last data row: three aligned rows give rmax 8 and a table down to row
// 7.
void add_table(worksheet& tws, const layout& g, int rmax) {
  table_def t;
  t.display_name = "t_" + repchar("");
  t.ref = "A4:" + cell_name(rmax - 1, g.eidx3);
  t.style_name = "s_" + repchar("");
  t.show_first_column = t.show_last_column = false;
  t.show_row_stripes = t.show_column_stripes = true;
  if (rmax > 5) tws.tables.push_back(t);  // a table needs a data row
}

void grey_separators(worksheet& tws, const layout& g, int rmax, style_cache& styles) {
  for (int c = 1; c <= g.eidx3; ++c) {
    set_grey_fill(tws, 2, c, styles);
    set_grey_fill(tws, 4, c, styles);
  }
  tws.set_row_height(2, 2.0);
  int last = std::max(rmax - 1, 4);
  for (int c : {g.sidx1 - 1, g.sidx2 - 1, g.sidx3 - 1}) {
    for (int r = 3; r <= last; ++r) set_grey_fill(tws, r, c, styles);
    tws.set_column_width(c, 5.0);
  }
  for (int r = 1; r <= last; ++r) set_grey_fill(tws, r, g.eidx3 + 1, styles);
  tws.set_column_width(g.eidx3 + 1, 5.0);
}

void add_highlighting(worksheet& tws, const layout& g, int rmax) {
  if (rmax <= 5) return;
  conditional_format f;
  f.op = "notEqual";
  f.stop_if_true = true;
  f.dxf_fill = change_fill();
  f.dxf_font = change_font();
  // The formula is relative to the range's first cell: with cmax 3, O5 is compared with S5 and P6
  // with T6. The second rule mirrors this for the right copy.
  f.ref = "O5:" + cell_name(rmax - 1, g.eidx1);
  f.formula = cell_name(5, g.sidx2);
  tws.conditional_formats.push_back(f);
  f.ref = cell_name(5, g.sidx2) + ":" + cell_name(rmax - 1, g.eidx2);
  f.formula = "O5";
  tws.conditional_formats.push_back(f);
}

}  // namespace

void cr_ws(worksheet& tws, const worksheet* ws1, const worksheet* ws2, const std::string& fname1,
           const std::string& fname2, const std::string& sname1, const std::string& sname2,
           double threshold, char sep) {
  dlog("-, start(" + (ws1 ? ws1->title() : ws2->title()) + ")");
  // The width needs only the last columns, so a pair that is too wide fails before any alignment;
  // the height is known only from the walk.
  layout g = make_layout(std::max(gmax(ws1).second, gmax(ws2).second));
  check_width(g, sname1, sname2);
  sheet_keys keys{row_keys(ws1), row_keys(ws2), diffstr.empty() && diffstr3.empty()};
  std::vector<output_row> walk = alignment_walk(keys.left, keys.right, threshold);
  check_height(walk.size(), sname1, sname2);

  style_cache styles(tws.parent());
  int rmax = 5 + static_cast<int>(walk.size());
  tws.reserve_rows(rmax);
  for (int r = 5; r < rmax; ++r) write_row(tws, g, ws1, ws2, keys, walk[r - 5], r, styles);
  set_widths(tws, g, ws1, ws2);

  write_title_rows(tws, settings_line(fname1, fname2, threshold, sep));
  write_headings(tws, g, sname1, sname2);
  write_labels(tws, g, styles);
  add_table(tws, g, rmax);
  tws.frozen_at = "N5";
  grey_separators(tws, g, rmax, styles);
  add_highlighting(tws, g, rmax);
}

}  // namespace rowlark

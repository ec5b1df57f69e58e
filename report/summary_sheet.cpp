/*
 * Fills the summary worksheet in stages. The constructor writes the title, sign-off boxes, file
 * names and the headings in row 21; add_line() then puts a pair on the next free row, and
 * set_flagged() rewrites that row's formulas once the count is known. finish() places the table,
 * borders and notes by next_line_, the row after the last pair, so it has to follow the last
 * add_line(). set_time() writes the closing text again at the same offset, which holds only while
 * next_line_ stays as finish() found it.
 */
#include "report/summary_sheet.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>

#include "engine/constants.h"
#include "engine/shown_path.h"
#include "os/clock.h"
#include "xlsx/model/cell_ref.h"

namespace rowlark {

namespace {

// Row 21 holds the headings. This has to equal the starting value of next_line_ in the class,
// because write_foot() compares the two to tell whether a line was added.
constexpr int first_line = 22;  // the first table line of the summary

// Rows and columns are 1-based. In head_texts the row is absolute, in foot_texts it is an offset
// that write_foot() adds to T.
struct placed_text {
  int row, col;
  const char* text;
};

constexpr placed_text head_texts[] = {
    {1, 1, "エクセルシートの比較・差分結果報告書"},
    {3, 2, "以下のエクセルファイルのシートを比較・確認したので、差分結果について報告します"},
    {8, 2, "報告の要約を以下に列挙します"},
    {10, 3, "本書の活用手順"},
    {11, 3,
     "1. 差分を確認する：詳細シートで、Ｆ列に \"x\" のある行の ＤＥＧ列 に必要事項を記入する"},
    {12, 3,
     "2. 差分を確認する：本シート（下表）で ＪＫ列 が OK になることを確認する （NG の場合、↑ "
     "の対応漏れです）"},
    {13, 3,
     "3. 報告をまとめる：「何と何（前提：ファイルの素性）」 を 「なんのため（目的）」 "
     "に比較したのか 「ゴールの状態は何か（目標）」 を、この手順を記載した領域に記載する"},
    {14, 3,
     "4. "
     "報告をまとめる：詳細シートを確認した結果の要約やポイント、報告すべきことを、この手順を記載し"
     "た領域に列挙する"},
    {19, 2, "比較結果、および その結果の目視確認結果を下表に記します"},
};

// Headings of columns C to K, in the order in which write_line() and write_figures() fill them;
// column I, the seventh, gets a heading but no value from either.
constexpr const char* table_head[] = {
    "シート名", "L", "R", "比較方法", "差分", "差分行数", "備考", reviewer1_label, reviewer2_label};

// Rows counted from T, the first row after the table.
constexpr placed_text foot_texts[] = {
    {1, 2, "詳細は各シートを参照ください"},
    {3, 2, "＜補足・注意事項＞"},
    {4, 2,
     "　・本シート（上表）の Ｈ列 で示す数値は、詳細シート（sh**）の Ｆ列 が \"x\" "
     "の行数を入れています"},
    {5, 2,
     "　・本シート（上表）の ＪＫ列 で示す値 (OK/NG) は、詳細シートの差分のあるすべての行の ＤＥ列 "
     "に値が入っていたら OK を入れ、"},
    {6, 2, "　　そうでなければ NG を入れています"},
    {7, 2,
     "　・詳細シートの Ｎ列 "
     "以降に、３つの領域に分けて、左からファイル（L）のシートの内容、ファイル（R）のシートの内容"
     "、"},
    {8, 2, "　　ファイル（L）/（R）の差分を１つにまとめたシートの内容を入れています"},
    {9, 2,
     "　・詳細シートで差分のある行は、Ｆ列 に \"x\" "
     "を入れ、該当する差分のあるセルは薄紫塗にしています"},
    {10, 2,
     "　　尚、差分比較する列を限定している場合、Ｆ列 の \"x\" "
     "は限定列のみを対象、差分セルの薄紫塗は全列を対象としています"},
    {11, 2, "　・計算式の入ったセルは、セルの値をコピー・比較します"},
    {12, 2, "　・オブジェクト、メモ、コメント、セル結合、行・列の幅などは非対応です"},
};

border_side thin(bool coloured) {
  return border_side{"thin", coloured ? rgb_color(border_colour) : color{}};
}

void set_text(worksheet& ws, int row, int col, std::string text) {
  ws.set_value(row, col, std::move(text));
}

// Reads the style, edits the copy and stores it back, so what `edit` leaves alone survives: the
// borders added by write_foot() keep the hyperlink font that write_line() gave column C.
void edit_style(worksheet& ws, int row, int col, const std::function<void(cell_style&)>& edit) {
  cell_style s = ws.style(row, col);
  edit(s);
  ws.set_style(row, col, s);
}

cell_style hyperlink_style() {
  cell_style s;
  s.named_style = "Hyperlink";
  s.fnt = hyperlink_font();
  return s;
}

// The three sign-off boxes J2:L4 with their labels.
void write_signoff(worksheet& ws) {
  const char* labels[] = {reviewer1_label, reviewer2_label, review_label};
  for (int c = 10; c <= 12; ++c) {
    set_text(ws, 2, c, labels[c - 10]);
    for (int r = 2; r <= 4; ++r)
      edit_style(ws, r, c, [r](cell_style& s) {
        s.brd.left = thin(r != 2);  // the label row's left side takes the automatic colour
        s.brd.right = thin(true);
        // Row 3 gets no bottom and row 4 no top, so the two rows under a label read as one tall
        // box.
        if (r <= 3) s.brd.top = thin(true);
        if (r != 3) s.brd.bottom = thin(true);
        s.align.horizontal = "center";
        s.align.vertical = "center";
      });
  }
}

void write_head(worksheet& ws, const std::string& fname1, const std::string& fname2, char sep) {
  ws.set_column_width(1, 3.0);
  ws.set_column_width(2, 3.0);
  ws.set_column_width(4, 15.0);
  ws.set_column_width(5, 15.0);
  ws.set_column_width(9, 30.0);
  for (const placed_text& t : head_texts) set_text(ws, t.row, t.col, t.text);
  // The font starts from a default one, so nothing of the cell's earlier font remains beside the
  // size and the bold.
  edit_style(ws, 1, 1, [](cell_style& s) {
    s.fnt = font{};
    s.fnt.size = 22;
    s.fnt.bold = true;
  });
  write_signoff(ws);
  set_text(ws, 5, 3, "ファイル名(L)  " + shown_path(fname1, sep));
  set_text(ws, 6, 3, "ファイル名(R)  " + shown_path(fname2, sep));
  // These cells become the header row of the table that write_foot() lays over them, and a table's
  // column names have to differ from one another.
  for (int c = 3; c <= 11; ++c) set_text(ws, 21, c, table_head[c - 3]);
}

// A table line's texts, link and styles; its formulas come with write_figures().
void write_line(worksheet& ws, int r, const std::string& title, const sheet_pair& p) {
  set_text(ws, r, 3, title);
  ws.set_style(r, 3, hyperlink_style());
  // An empty target with a location makes a link inside the workbook: for title sh00 it leads to
  // 'sh00'!A1. The closing line does the reverse, with a target and no location.
  ws.hyperlinks.push_back({.row = r, .col = 3, .target = "", .location = "'" + title + "'!A1"});
  set_text(ws, r, 4, p.left_sheet);
  set_text(ws, r, 5, p.right_sheet);
  set_text(ws, r, 6, p.threshold.text() + " / " + p.target_columns);
}

// A table line's formulas, with what they compute while the reviewer columns of the detail
// sheet are still empty: every flagged row still lacks both marks.
void write_figures(worksheet& ws, int r, const std::string& title, std::size_t flagged) {
  // The count goes in as the stored result of the formulas, so a program that shows the file
  // without recalculating still has figures. With 3 flagged rows G reads あり, H reads 3, and J and
  // K read NG, as 0 marks are not 3; with none they read なし, 0 and OK.
  const auto n = static_cast<std::int64_t>(flagged);
  std::string h = "H" + std::to_string(r), q = "'" + title + "'!";
  ws.set_formula(r, 7, "IF(" + h + " <> 0, \"あり\", \"なし\")", std::string(n ? "あり" : "なし"));
  ws.set_formula(r, 8, "COUNTIF(" + q + "F:F, \"x\")", n);
  // The product is 1 just for a row with "x" in F and something in D, so the sum counts the
  // flagged rows already filled in, and OK means that it has reached H. Column K does the same
  // with E.
  ws.set_formula(
      r, 10, "IF(SUMPRODUCT((" + q + "F:F=\"x\")*(" + q + "D:D<>\"\"))=" + h + ", \"OK\", \"NG\")",
      std::string(n == 0 ? "OK" : "NG"));
  ws.set_formula(
      r, 11, "IF(SUMPRODUCT((" + q + "F:F=\"x\")*(" + q + "E:E<>\"\"))=" + h + ", \"OK\", \"NG\")",
      std::string(n == 0 ? "OK" : "NG"));
}

// The table over the header and the lines (none without a line: a table needs a data row),
// their borders, and the notes below.
void write_foot(worksheet& ws, int t, table_names& names) {
  table_def tab;
  // names.next() is called twice whether or not the table is kept in the end.
  tab.display_name = "t_" + names.next();
  // With three lines in rows 22 to 24, t is 25 and the range is C21:K24.
  tab.ref = "C21:" + cell_name(t - 1, 11);
  tab.style_name = "s_" + names.next();
  tab.show_first_column = tab.show_last_column = false;
  tab.show_row_stripes = tab.show_column_stripes = true;
  if (t > first_line) ws.tables.push_back(tab);
  // Starts at the heading row, so the headings are bordered even when there is no line and no
  // table.
  for (int r = 21; r < t; ++r)
    for (int c = 3; c <= 11; ++c)
      edit_style(ws, r, c, [](cell_style& s) {
        s.brd.left = s.brd.right = s.brd.top = s.brd.bottom = thin(true);
      });
  for (const placed_text& f : foot_texts) set_text(ws, t + f.row, f.col, f.text);
}

// The expanded format has to fit in 63 characters and the terminator; beyond that strftime leaves
// the buffer's contents unspecified.
std::string local_time(const char* format) {
  std::tm tm = os::local_time(std::time(nullptr));
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

void write_closing(worksheet& ws, int t, double seconds) {
  std::string text = "Created by " + std::string(toolname) + " v." + version + " on " +
                     local_time("%Y/%m/%d %H:%M:%S") + ". It took " + format_time(seconds) +
                     " second.";
  // The last note stands at t + 12, so one row stays free above this line. A second call replaces
  // the text, with the date taken afresh.
  set_text(ws, t + 14, 2, text);
  ws.set_style(t + 14, 2, hyperlink_style());
  ws.hyperlinks.push_back({.row = t + 14, .col = 2, .target = homepage, .location = ""});
}

}  // namespace

summary_sheet::summary_sheet(worksheet& ws, const std::string& left_path,
                             const std::string& right_path, char separator)
    : ws_(ws) {
  ws_.set_title(toolname);
  write_head(ws_, left_path, right_path, separator);
}

// Returns the sheet row of the line, which set_flagged() takes to find it again.
int summary_sheet::add_line(const std::string& title, const sheet_pair& pair) {
  const int line = next_line_++;
  write_line(ws_, line, title, pair);
  write_figures(ws_, line, title, 0);
  return line;
}

// The formulas are rebuilt from `title`, so it has to be the one given to add_line() for this
// line.
void summary_sheet::set_flagged(int line, const std::string& title, std::size_t flagged) {
  write_figures(ws_, line, title, flagged);
}

void summary_sheet::finish(table_names& names) {
  write_foot(ws_, next_line_, names);
  write_closing(ws_, next_line_, 0.0);
}

void summary_sheet::set_time(double seconds) {
  write_closing(ws_, next_line_, seconds);
}

std::string format_time(double seconds) {
  double rest = std::fmod(seconds, 60.0);
  // The quotient is whole but for floating-point error; rounding keeps a value just below 62 from
  // being truncated to 61. For 3725.5 seconds rest is 5.5 and minutes 62, which prints 1:02:5.50.
  auto minutes = static_cast<long long>(std::llround((seconds - rest) / 60.0));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%.2f", minutes / 60, minutes % 60, rest);
  return buf;
}

}  // namespace rowlark

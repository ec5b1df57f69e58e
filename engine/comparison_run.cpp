#include "engine/comparison_run.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>

#include "diag/dlog.h"
#include "diag/shortened.h"
#include "engine/constants.h"
#include "engine/detail_sheet.h"
#include "engine/target_columns.h"
#include "os/clock.h"
#include "xlsx/model/cell_ref.h"
#include "xlsx/model/file_path.h"
#include "xlsx/read/reader.h"
#include "xlsx/write/writer.h"

namespace rowlark {

namespace {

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

constexpr const char* nothing_compared = "no pair could be compared";
constexpr const char* limit_failure = "比較結果がレポートに収まりませんでした";
constexpr int first_line = 22;  // the first table line of the summary

border_side thin(bool coloured) {
  return border_side{"thin", coloured ? rgb_color(border_colour) : color{}};
}

void set_text(worksheet& ws, int row, int col, std::string text) {
  ws.set_value(row, col, std::move(text));
}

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
  edit_style(ws, 1, 1, [](cell_style& s) {
    s.fnt = font{};
    s.fnt.size = 22;
    s.fnt.bold = true;
  });
  write_signoff(ws);
  set_text(ws, 5, 3, "ファイル名(L)  " + shown_path(fname1, sep));
  set_text(ws, 6, 3, "ファイル名(R)  " + shown_path(fname2, sep));
  for (int c = 3; c <= 11; ++c) set_text(ws, 21, c, table_head[c - 3]);
}

// A table line's texts, link and styles; its formulas come with write_figures().
void write_line(worksheet& ws, int r, const std::string& title, const sheet_pair& p) {
  set_text(ws, r, 3, title);
  ws.set_style(r, 3, hyperlink_style());
  ws.hyperlinks.push_back({.row = r, .col = 3, .target = "", .location = "'" + title + "'!A1"});
  set_text(ws, r, 4, p.left_sheet);
  set_text(ws, r, 5, p.right_sheet);
  set_text(ws, r, 6, p.threshold.text() + " / " + p.target_columns);
}

// A table line's formulas, with what they compute while the reviewer columns of the detail
// sheet are still empty: every flagged row still lacks both marks.
void write_figures(worksheet& ws, int r, const std::string& title, std::size_t flagged) {
  const auto n = static_cast<std::int64_t>(flagged);
  std::string h = "H" + std::to_string(r), q = "'" + title + "'!";
  ws.set_formula(r, 7, "IF(" + h + " <> 0, \"あり\", \"なし\")", std::string(n ? "あり" : "なし"));
  ws.set_formula(r, 8, "COUNTIF(" + q + "F:F, \"x\")", n);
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
  tab.display_name = "t_" + names.next();
  tab.ref = "C21:" + cell_name(t - 1, 11);
  tab.style_name = "s_" + names.next();
  tab.show_first_column = tab.show_last_column = false;
  tab.show_row_stripes = tab.show_column_stripes = true;
  if (t > first_line) ws.tables.push_back(tab);
  for (int r = 21; r < t; ++r)
    for (int c = 3; c <= 11; ++c)
      edit_style(ws, r, c, [](cell_style& s) {
        s.brd.left = s.brd.right = s.brd.top = s.brd.bottom = thin(true);
      });
  for (const placed_text& f : foot_texts) set_text(ws, t + f.row, f.col, f.text);
}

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
  set_text(ws, t + 14, 2, text);
  ws.set_style(t + 14, 2, hyperlink_style());
  ws.hyperlinks.push_back({.row = t + 14, .col = 2, .target = homepage, .location = ""});
}

// A workbook, or why it cannot be read, whatever the reason; the caller logs it.
struct loaded {
  std::unique_ptr<workbook> wb;
  std::string reason;
};

loaded try_load(const std::string& path, const workbook_loader& load, std::uint64_t max_cells) {
  try {
    return {load(path, max_cells), {}};
  } catch (const std::bad_alloc&) {
    // Our reader names the part it was reading; a loader of the caller's may not.
    return {nullptr, "not enough memory to read the workbook"};
  } catch (const std::exception& e) {
    return {nullptr, e.what()};
  }
}

std::unique_ptr<workbook> read_source(const std::string& path, std::uint64_t max_cells,
                                      executor& threads) {
  return read_xlsx(path_from_utf8(path), read_limits{.max_cells = max_cells, .threads = &threads});
}

comparison_outcome failure(failure_kind why, run_step step, std::string file, std::string reason) {
  comparison_outcome out;
  out.kind = outcome_kind::failed;
  out.failure = why;
  out.failed_step = step;
  out.failed_file = std::move(file);
  out.reason = std::move(reason);
  return out;
}

// "pair 1 (Data/Data)": the pair as the batch tool numbers it, its names cut to what a line shows.
std::string pair_named(int key, const sheet_pair& p) {
  return "pair " + std::to_string(key + 1) + " (" + shortened(p.left_sheet, 200) + "/" +
         shortened(p.right_sheet, 200) + ")";
}

// A step that ran out of memory, told as "not enough memory to {what} while {step}". What the step
// held is freed by the time this runs, so these few strings can be had.
comparison_outcome out_of_memory(run_step step, std::string file, const std::string& what,
                                 const std::string& doing) {
  std::string reason = "not enough memory to " + what + " while " + doing;
  dlog("e, " + reason);
  return failure(failure_kind::out_of_memory, step, std::move(file), reason);
}

class run {
 public:
  run(const comparison_request& request, table_names& names)
      : req_(request),
        names_(names),
        threads_(request.threads),
        report_(workbook::create()),
        summary_(report_->sheet(0)) {}

  comparison_outcome go();

 private:
  void tell(run_step step, int pair, double fraction) const {
    if (req_.on_progress)
      req_.on_progress({step, pair, static_cast<int>(req_.pairs.size()), fraction});
  }
  void check_cancel() const {
    if (req_.cancel.stop_requested()) throw run_cancelled();
  }
  std::optional<comparison_outcome> read_sources();
  void align_pair(int key, const pair_request& p, comparison_outcome& out);
  void settle_summary(comparison_outcome& out);
  comparison_outcome save(comparison_outcome out);

  // A pair being compared: its detail sheet's rows stream while the report is written.
  struct aligned {
    std::size_t sheet;  // place of its detail sheet in the report
    int line;           // its table line in the summary
    detail_sheet_input in;
    std::unique_ptr<detail_rows> rows;
  };

  const comparison_request& req_;
  table_names& names_;
  executor threads_;  // before what its tasks use, so that it ends after it
  std::unique_ptr<workbook> report_;
  worksheet& summary_;
  std::unique_ptr<workbook> left_, right_;
  std::vector<std::unique_ptr<aligned>> aligned_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int line_ = first_line;  // the next table line of the summary
};

// Reading is most of a run and the two files are independent: R is read beside L. Failures are
// told in the same order as if they were read one after the other.
std::optional<comparison_outcome> run::read_sources() {
  const workbook_loader load =
      req_.load ? req_.load : [this](const std::string& path, std::uint64_t max_cells) {
        return read_source(path, max_cells, threads_);
      };
  tell(run_step::reading_left, 0, 0.0);
  const std::uint64_t max_cells = req_.limits.source_cells;
  loaded l, r;
  // L on this thread, which tells the progress; R on another, when the budget has one.
  threads_.for_each(2, [&](std::size_t side) {
    if (side == 1) {
      r = try_load(req_.right_path, load, max_cells);
      return;
    }
    l = try_load(req_.left_path, load, max_cells);
    if (l.wb) tell(run_step::reading_right, 0, 1.0);  // L is in: what the caller waits for is R
  });
  if (!l.wb) {
    log_unreadable(req_.left_path, l.reason);
    return failure(failure_kind::unreadable_source, run_step::reading_left, req_.left_path,
                   l.reason);
  }
  if (!r.wb) {
    log_unreadable(req_.right_path, r.reason);
    return failure(failure_kind::unreadable_source, run_step::reading_right, req_.right_path,
                   r.reason);
  }
  left_ = std::move(l.wb);
  right_ = std::move(r.wb);
  return std::nullopt;
}

// Aligns one pair and builds its detail sheet but for the rows, and its table line; a pair whose
// sheet is missing is only noted.
void run::align_pair(int key, const pair_request& p, comparison_outcome& out) {
  const sheet_pair& pair = p.pair;
  const worksheet* ws1 = left_->find_sheet(pair.left_sheet);
  if (ws1) dlog("-, " + pair.left_sheet + ", find ok");
  const worksheet* ws2 = right_->find_sheet(pair.right_sheet);
  if (ws2) dlog("-, " + pair.right_sheet + ", find ok");
  if (!ws1 || !ws2) {
    // The fixed record says that a sheet is missing; the next says which.
    dlog("e: 指定されたシートが存在しませんでした");
    if (!ws1) dlog("e, no sheet \"" + pair.left_sheet + "\" in " + req_.left_path);
    if (!ws2) dlog("e, no sheet \"" + pair.right_sheet + "\" in " + req_.right_path);
    out.skipped.push_back({.key = key, .pair = pair, .left_missing = !ws1, .right_missing = !ws2});
    return;
  }
  if (!p.columns.parsed) {
    dlog("e, invalid target columns string, " + pair.target_columns);
    dlog("e, " + p.columns.error);
    out.unparsed.push_back(key);
  }
  char title[16];
  std::snprintf(title, sizeof title, "sh%02d", key);
  auto a = std::make_unique<aligned>();
  a->sheet = report_->sheet_count();
  a->line = line_++;
  a->in = {.left = ws1,
           .right = ws2,
           .left_path = req_.left_path,
           .right_path = req_.right_path,
           .left_name = pair.left_sheet,
           .right_name = pair.right_sheet,
           .threshold = pair.threshold.value(),
           .columns = p.columns,
           .max_cells = req_.limits.report_cells,
           .separator = req_.separator,
           .on_rows = {},
           .cancel = req_.cancel,
           .threads = &threads_};
  const int place = static_cast<int>(out.compared.size() + out.skipped.size()) + 1;
  a->in.on_rows = [this, place](std::size_t done, std::size_t total) {
    tell(run_step::comparing, place, total ? static_cast<double>(done) / total : 1.0);
  };
  worksheet& tws = report_->add_sheet(title);
  tell(run_step::comparing, place, 0.0);  // aligning: its rows are made as the report is written
  a->rows = std::make_unique<detail_rows>(tws, a->in, names_);
  write_line(summary_, a->line, title, pair);
  write_figures(summary_, a->line, title, 0);  // settled once the rows are made
  out.compared.push_back(
      {.key = key, .detail_sheet = title, .pair = pair, .counts = a->rows->counts()});
  aligned_.push_back(std::move(a));
}

// Once every detail row is made: the flags in the table lines, and the time the run took.
void run::settle_summary(comparison_outcome& out) {
  for (std::size_t k = 0; k < aligned_.size(); ++k) {
    out.compared[k].counts = aligned_[k]->rows->counts();
    write_figures(summary_, aligned_[k]->line, out.compared[k].detail_sheet,
                  out.compared[k].counts.flagged);
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start_;
  write_closing(summary_, line_, took.count());
}

comparison_outcome run::save(comparison_outcome out) {
  check_cancel();
  streamed_save streaming;
  for (const auto& a : aligned_) streaming.streams.emplace_back(a->sheet, a->rows.get());
  streaming.before_other_sheets = [&] {
    settle_summary(out);
    tell(run_step::writing, 0, 0.0);
  };
  streaming.keep_going = [&] { return !req_.cancel.stop_requested(); };
  streaming.threads = &threads_;
  streaming.first_free_name = req_.report_path_first_free;
  // Told before the save, so that a save that fails reads as this record and then the failure.
  dlog("-, " + req_.report_path + " に保存しました");
  try {
    out.report_path =
        path_to_utf8(write_xlsx(*report_, path_from_utf8(req_.report_path), streaming));
  } catch (const write_stopped&) {
    throw run_cancelled();
  } catch (const std::bad_alloc&) {
    // The detail rows are made as they are written, so this step aligns rows too.
    return out_of_memory(run_step::writing, req_.report_path, "finish the comparison",
                         "writing the report");
  } catch (const std::exception& e) {
    dlog("e, 指定されたファイル（" + req_.report_path + "）に保存できませんでした");
    dlog(std::string("e, ") + e.what());
    return failure(failure_kind::unwritable_report, run_step::writing, req_.report_path, e.what());
  }
  // A default name taken meanwhile by another run gave way to the next free one: the log names
  // the file that holds the report.
  if (out.report_path != req_.report_path) dlog("-, " + out.report_path + " に保存しました");
  tell(run_step::writing, 0, 1.0);
  out.kind = outcome_kind::saved;
  return out;
}

comparison_outcome run::go() {
  dlog("-, " + req_.left_path + ", " + req_.right_path);
  summary_.set_title(toolname);
  write_head(summary_, req_.left_path, req_.right_path, req_.separator);
  if (auto failed = read_sources()) return *failed;

  comparison_outcome out;
  std::size_t k = 0;
  try {
    for (; k < req_.pairs.size(); ++k) {
      check_cancel();
      align_pair(static_cast<int>(k), req_.pairs[k], out);
    }
  } catch (const report_limit_error& e) {
    dlog(std::string("e, ") + limit_failure + "（" + e.what() + "）");
    comparison_outcome failed =
        failure(failure_kind::report_too_large, run_step::comparing, "", e.what());
    failed.failed_pair = static_cast<int>(k);
    return failed;
  } catch (const std::bad_alloc&) {
    return out_of_memory(run_step::comparing, "",
                         "compare " + pair_named(static_cast<int>(k), req_.pairs[k].pair),
                         "aligning rows");
  }
  if (!req_.save_when_no_pair_compared && out.compared.empty()) {
    dlog("e, " + std::string(nothing_compared));
    comparison_outcome failed =
        failure(failure_kind::nothing_compared, run_step::comparing, "", nothing_compared);
    failed.compared = std::move(out.compared);
    failed.skipped = std::move(out.skipped);
    failed.unparsed = std::move(out.unparsed);
    return failed;
  }
  write_foot(summary_, line_, names_);
  write_closing(summary_, line_, 0.0);  // the time is settled with the figures
  report_->creator = toolname;
  report_->active_sheet = 0;
  return save(std::move(out));
}

}  // namespace

void log_unreadable(const std::string& path, const std::string& reason) {
  dlog("e, 指定されたファイル（" + path + "）が開けませんでした");
  dlog("e, " + reason);
}

pair_request prepare_pair(const sheet_pair& pair) {
  return {pair, select_columns(pair.target_columns)};
}

comparison_outcome compare_workbooks(const comparison_request& request, table_names& names) {
  try {
    return run(request, names).go();
  } catch (const run_cancelled&) {
    dlog("-, comparison cancelled");
    comparison_outcome out;
    out.kind = outcome_kind::cancelled;
    return out;
  } catch (const std::bad_alloc&) {
    // Outside the guarded steps: the summary's head and foot, the run's own setup.
    return out_of_memory(run_step::comparing, "", "compare the two workbooks",
                         "preparing the report");
  }
}

std::string format_time(double seconds) {
  double rest = std::fmod(seconds, 60.0);
  auto minutes = static_cast<long long>(std::llround((seconds - rest) / 60.0));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%.2f", minutes / 60, minutes % 60, rest);
  return buf;
}

std::string default_report_name(std::time_t now) {
  std::tm tm = os::local_time(now);
  char buf[32];
  std::strftime(buf, sizeof buf, "%y%m%d%H%M%S", &tm);
  return std::string(buf) + "_" + toolname + "_result.xlsx";
}

}  // namespace rowlark

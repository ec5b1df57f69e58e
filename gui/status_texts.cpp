#include "gui/status_texts.h"

#include <algorithm>
#include <cmath>

#include "engine/constants.h"
#include "engine/text/utf8.h"
#include "gui/display_width.h"

namespace rowlark::status {

namespace {

constexpr std::string_view more = "…";
constexpr int more_width = 2;  // East Asian ambiguous
constexpr std::string_view gap = " … ";
constexpr int gap_width = more_width + 2;

// A reason may span lines; the status line has one.
std::string one_line(std::string_view s) {
  std::string out(s);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  return out;
}

// The longest tail of `s` not wider than `width`.
std::string_view tail_to_width(std::string_view s, int width) {
  int w = 0;
  std::size_t start = s.size();
  while (start > 0) {
    std::size_t prev = start;
    w += char_width(prev_code_point(s, prev));
    if (w > width) break;
    start = prev;
  }
  return s.substr(start);
}

// "{prefix}: {reason}", the reason shortened to what the line leaves it; the whole keeps the
// reason's own lines, which a tooltip can show.
line_text with_reason(const std::string& prefix, std::string_view reason) {
  std::string head = prefix + ": ";
  return {head + shorten_middle(one_line(reason), line_width - str_width(head)),
          head + std::string(reason)};
}

std::string count(std::size_t n) {
  return std::to_string(n);
}

}  // namespace

std::string shorten_middle(std::string_view s, int width) {
  if (str_width(s) <= width) return std::string(s);
  int room = width - gap_width;
  if (room <= 0) return std::string(more);
  std::string head = trim_to_width(s, room - room / 2);
  std::string_view tail = tail_to_width(s, room - str_width(head));
  // The gap brings its own spaces.
  while (!head.empty() && head.back() == ' ') head.pop_back();
  while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
  return head + std::string(gap) + std::string(tail);
}

std::string shorten_path(std::string_view path, int width) {
  if (str_width(path) <= width) return std::string(path);
  return std::string(more) + std::string(tail_to_width(path, width - more_width));
}

std::string ready() {
  return "L と R のブックを Browse かドロップで選んでください";
}

std::string sheets_found(std::string_view side, std::size_t sheets) {
  return std::string(side) + ": " + count(sheets) + " シートを読み込みました";
}

line_text unreadable(std::string_view side, std::string_view reason) {
  return with_reason(std::string(side) + " を開けませんでした", reason);
}

std::string both_sheets_found(std::size_t left_sheets, std::size_t right_sheets) {
  return "L: " + count(left_sheets) + " シート、R: " + count(right_sheets) +
         " シートを読み込みました";
}

std::string files_left_out(std::size_t files) {
  return "残りの " + count(files) + " ファイルは開いていません（L と R は最初の 2 つ）";
}

std::string drop_refused() {
  return "ドロップは 1 ファイル（この側）か 2 ファイル（L と R）です";
}

std::string file_kept_for_pairs(std::string_view side) {
  return "ペアがあるあいだは " + std::string(side) +
         " のファイルを変えられません（Del で全ペアを削除）";
}

std::string files_kept_for_pairs() {
  return file_kept_for_pairs("L と R");
}

std::string choose_both_sheets() {
  return "L と R のシートを選んでから Add してください";
}

std::string pair_limit_reached() {
  return "ペアは " + count(max_pairs) + " 個までです";
}

std::string pairs_listed(std::size_t pairs) {
  return "ペア " + count(pairs) + " 個（最大 " + count(max_pairs) + "）";
}

std::string choose_both_files() {
  return "L と R のファイルを選んでください（Browse かドロップで）";
}

std::string add_a_pair() {
  return "比較するペアがありません。シートを選んで Add してください";
}

std::string no_report_chosen() {
  return "保存先が選ばれなかったので、比較を始めませんでした";
}

std::string report_is_input(std::string_view side, std::string_view report,
                            std::string_view input) {
  const std::string head = "保存先 ", middle = " は " + std::string(side) + " の ",
                    tail = " と同じファイルです";
  int room = line_width - str_width(head + middle + tail);
  // The shorter path leaves the longer one what it does not need.
  int input_room = std::max(room / 2, room - str_width(report));
  std::string in = shorten_path(input, input_room);
  return head + shorten_path(report, room - str_width(in)) + middle + in + tail;
}

std::string running(const progress& p) {
  switch (p.step) {
    case run_step::reading_left:
      return "L を読み込んでいます…";
    case run_step::reading_right:
      return "R を読み込んでいます…";
    case run_step::comparing: {
      int percent = static_cast<int>(std::floor(std::clamp(p.fraction, 0.0, 1.0) * 100));
      return "ペア " + count(p.pair) + "/" + count(p.pairs) + " を比較しています… " +
             count(percent) + "%";
    }
    case run_step::writing:
      return "レポートを書き込んでいます…";
  }
  return {};
}

std::optional<double> bar(const progress& p) {
  double f = std::clamp(p.fraction, 0.0, 1.0);
  switch (p.step) {
    case run_step::comparing:
      return p.pairs > 0 ? (std::max(p.pair - 1, 0) + f) / p.pairs : f;
    case run_step::writing:  // how long the save takes is unknown until it tells some headway
      return f > 0 ? std::optional<double>(f) : std::nullopt;
    default:
      return std::nullopt;
  }
}

std::string cancelling() {
  return "中止しています…";
}

std::string cancelled() {
  return "中止しました。レポートは書き込んでいません";
}

std::string saved(const comparison_outcome& out) {
  std::string text =
      "完了: " + count(out.compared.size()) + " ペア比較、差異 " + count(out.flagged()) + " 行";
  if (!out.skipped.empty()) text += "、除外 " + count(out.skipped.size()) + " ペア";
  return text + ": ";
}

std::string failure_record(const comparison_outcome& out) {
  switch (out.failure) {
    case failure_kind::unreadable_source:
      return "e: 指定されたファイルを開けませんでした";
    case failure_kind::unwritable_report:
      return "e: 指定されたファイルに保存できませんでした";
    case failure_kind::report_too_large:
      return "e: 比較結果がレポートに収まりませんでした（" + out.reason + "）";
    case failure_kind::nothing_compared:
    case failure_kind::out_of_memory:
      break;
  }
  return "e: " + out.reason;
}

line_text failed(const comparison_outcome& out) {
  const std::string record = out.reason.empty() ? failure_record(out) : std::string();
  std::string_view reason = out.reason.empty() ? std::string_view(record) : out.reason;
  switch (out.failed_step) {
    case run_step::reading_left:
      return with_reason("L を開けませんでした", reason);
    case run_step::reading_right:
      return with_reason("R を開けませんでした", reason);
    case run_step::comparing:
      return with_reason("比較できませんでした", reason);
    case run_step::writing:
      return with_reason("レポートを保存できませんでした", reason);
  }
  return {};
}

line_text run_error(std::string_view what) {
  return with_reason("比較できませんでした", what);
}

std::string report_not_opened() {
  return "既定のアプリで開けませんでした: ";
}

}  // namespace rowlark::status

#include "gui/status_texts.h"

#include <algorithm>
#include <cmath>

#include "engine/constants.h"
#include "engine/utf8.h"
#include "gui/display_width.h"

namespace rowlark::status {

namespace {

constexpr std::string_view more = "…";
constexpr int more_width = 2;  // East Asian ambiguous

// A reason may span lines; the status line has one.
std::string one_line(std::string_view s) {
  std::string out(s);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  return out;
}

// "{prefix}: {reason}", the reason shortened to what the line leaves it.
std::string with_reason(const std::string& prefix, std::string_view reason) {
  std::string head = prefix + ": ";
  return head + shorten(one_line(reason), line_width - str_width(head));
}

std::string count(std::size_t n) {
  return std::to_string(n);
}

}  // namespace

std::string shorten(std::string_view s, int width) {
  if (str_width(s) <= width) return std::string(s);
  return trim_to_width(s, std::max(0, width - more_width)) + std::string(more);
}

std::string shorten_path(std::string_view path, int width) {
  if (str_width(path) <= width) return std::string(path);
  int room = width - more_width, w = 0;
  std::size_t start = path.size();
  while (start > 0) {
    std::size_t prev = start;
    w += char_width(prev_code_point(path, prev));
    if (w > room) break;
    start = prev;
  }
  return std::string(more) + std::string(path.substr(start));
}

std::string ready() {
  return "L と R のブックを Browse かドロップで選んでください";
}

std::string sheets_found(std::string_view side, std::size_t sheets) {
  return std::string(side) + ": " + count(sheets) + " シートを読み込みました";
}

std::string unreadable(std::string_view side, std::string_view reason) {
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

std::string failed(const comparison_outcome& out) {
  std::string_view reason = out.reason.empty() ? std::string_view(out.message) : out.reason;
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

std::string run_error(std::string_view what) {
  return with_reason("比較できませんでした", what);
}

std::string report_not_opened() {
  return "既定のアプリで開けませんでした: ";
}

}  // namespace rowlark::status

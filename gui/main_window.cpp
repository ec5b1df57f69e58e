#include "gui/main_window.h"

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <system_error>

#include "diag/dlog.h"
#include "engine/constants.h"
#include "engine/threshold.h"
#include "gui/status_texts.h"
#include "os/process.h"
#include "run/comparison_run.h"
#include "xlsx/write/replacing_file.h"

namespace rowlark {

namespace fs = std::filesystem;

namespace {

constexpr int pad = 3;
constexpr int rows_shown = 8;
constexpr const char* status_tip =
    "いまの状況。比較のあとは、レポートのパスをクリックすると開きます"
    "（除外: シートが見つからなかったペア）";

tk::grid_cell place(int row, int col, int colspan = 1) {
  return {row, col, colspan, pad, pad};
}
// Submit, Add and Del keep space above and below only.
tk::grid_cell tight_cell(int row, int col) {
  return {row, col, 1, 0, pad};
}

std::vector<std::string> threshold_texts() {
  std::vector<std::string> out;
  for (const similarity_threshold& t : threshold_choices()) out.push_back(t.text());
  return out;
}

fs::path executable_dir() {
  return os::executable_path().parent_path();
}

}  // namespace

main_window::main_window(tk::toolkit& kit, run_function run) : kit_(kit), run_(std::move(run)) {
  ui_.root = &kit.create_window();
  ui_.root->set_title(std::string(toolname) + " - v" + version);
  ui_.root->set_resizable(false);
  fs::path icon = resource_path("icon.ico");
  if (!ui_.root->set_icon(icon.string())) dlog("e, icon could not be used, " + icon.string());
  create_controls();
  describe_controls();
  bind_handlers();
  say(status::ready());
}

void main_window::create_controls() {
  tk::window& w = *ui_.root;
  ui_.left_path = &w.add_text_field("left_path", 40);
  ui_.left_path->set_state(tk::state::readonly);
  ui_.left_path->grid(place(0, 0, 2));
  ui_.browse_left = &w.add_button("browse_left", "Browse");
  ui_.browse_left->grid(place(0, 2));
  ui_.threshold = &w.add_dropdown("threshold", 4, rows_shown);
  ui_.threshold->set_values(threshold_texts());
  ui_.threshold->set_text(similarity_threshold().text());
  ui_.threshold->set_state(tk::state::readonly);
  ui_.threshold->grid(place(0, 3));

  ui_.right_path = &w.add_text_field("right_path", 40);
  ui_.right_path->set_state(tk::state::readonly);
  ui_.right_path->grid(place(1, 0, 2));
  ui_.browse_right = &w.add_button("browse_right", "Browse");
  ui_.browse_right->grid(place(1, 2));
  ui_.submit = &w.add_button("submit", "Submit");
  ui_.submit->grid(tight_cell(1, 3));

  ui_.left_sheets = &w.add_dropdown("left_sheets", 12, rows_shown);
  ui_.left_sheets->set_state(tk::state::readonly);
  ui_.left_sheets->grid(place(2, 0));
  ui_.right_sheets = &w.add_dropdown("right_sheets", 12, rows_shown);
  ui_.right_sheets->set_state(tk::state::readonly);
  ui_.right_sheets->grid(place(2, 1));
  ui_.target_columns = &w.add_text_field("target_columns", 6);
  ui_.target_columns->set_state(tk::state::normal);
  ui_.target_columns->grid(place(2, 2));
  ui_.add_pair = &w.add_button("add_pair", "Add", 4);
  ui_.add_pair->grid(tight_cell(2, 3));

  ui_.pair_list = &w.add_dropdown("pair_list", 46, rows_shown);
  ui_.pair_list->set_state(tk::state::readonly);
  ui_.pair_list->grid(place(3, 0, 3));
  ui_.delete_pair = &w.add_button("delete_pair", "Del", 4);
  ui_.delete_pair->grid(tight_cell(3, 3));

  ui_.status = &w.add_status_line("status", "cancel", "Cancel");
  ui_.status->grid(place(4, 0, 4));
  ui_.cancel = &ui_.status->cancel_button();
}

void main_window::describe_controls() {
  const std::string add_pair_tip = "選んだ L と R のシートをペアとして一覧に加えます（最大 " +
                                   std::to_string(max_pairs) + " ペア）";
  const std::pair<tk::control*, std::string> tips[] = {
      {ui_.left_path, "L（比較元）のブックのパス。Browse で選ぶか、ファイルをここへドロップします"},
      {ui_.browse_left, "L（比較元）のブック（.xlsx）を選びます。ドロップでも選べます"},
      {ui_.threshold,
       "次に Add するペアの類似度のしきい値。1.00 未満では、似た行を編集された行として並べます"},
      {ui_.right_path,
       "R（比較先）のブックのパス。Browse で選ぶか、ファイルをここへドロップします"},
      {ui_.browse_right, "R（比較先）のブック（.xlsx）を選びます。ドロップでも選べます"},
      {ui_.submit, "一覧のすべてのペアを比較して、レポートを保存します"},
      {ui_.left_sheets, "ペアにする L のシート"},
      {ui_.right_sheets, "ペアにする R のシート"},
      {ui_.target_columns,
       "対象列（しきい値 1.00 のときだけ）: 照合する列/差異を見る列。列は A、範囲は A:C、"
       "並べるときは A,C:E。例: A:C/B は A〜C 列で行を対応づけ、B 列が違う行に x を付けます。"
       "空欄はすべての列"},
      {ui_.add_pair, add_pair_tip},
      {ui_.pair_list, "比較するペアの一覧: [番号]::L のシート::R のシート::しきい値::対象列"},
      {ui_.delete_pair, "一覧で選んでいるペアを削除します"},
      {ui_.status, status_tip},
      {ui_.cancel, "実行中の比較を中止します。レポートは書き込みません"},
  };
  for (const auto& [c, tip] : tips) c->set_tooltip(tip);
}

void main_window::bind_handlers() {
  ui_.root->on_close([this] { on_close(); });
  ui_.browse_left->on_click([this] { on_browse_left(); });
  ui_.browse_right->on_click([this] { on_browse_right(); });
  ui_.threshold->on_select([this] { on_threshold_chosen(); });
  ui_.submit->on_click([this] { on_submit(); });
  ui_.add_pair->on_click([this] { on_add_pair(); });
  ui_.delete_pair->on_click([this] { on_delete_pair(); });
  ui_.cancel->on_click([this] { on_cancel(); });
  ui_.status->on_link([this](const std::string& target) { on_open_report(target); });
  for (tk::control* c : std::initializer_list<tk::control*>{ui_.left_path, ui_.browse_left})
    c->on_drop([this](const tk::dropped& d) { on_drop_left(d); });
  for (tk::control* c : std::initializer_list<tk::control*>{ui_.right_path, ui_.browse_right})
    c->on_drop([this](const tk::dropped& d) { on_drop_right(d); });
}

void main_window::run() {
  ui_.root->run();
}

// Any text typed before is lost: target columns are typed anew for each threshold choice.
void main_window::on_threshold_chosen() {
  ui_.target_columns->set_state(tk::state::normal);
  ui_.target_columns->clear();
  auto chosen = similarity_threshold::parse(ui_.threshold->text());
  if (!chosen || !chosen->enables_target_columns())
    ui_.target_columns->set_state(tk::state::disabled);
}

void main_window::say(const std::string& text) {
  say(status::line_text{text, text});
}

void main_window::say(const status::line_text& text) {
  ui_.status->set_text(text.shown);
  show_whole_in_tooltip(text.whole);
}

// The line may have shortened what it shows; its tooltip has room for all of it, and then says
// what the line is for.
void main_window::show_whole_in_tooltip(const std::string& whole) {
  ui_.status->set_tooltip(whole + "\n\n" + status_tip);
}

void main_window::on_close() {
  if (ui_.root) ui_.root->destroy();
  // A running comparison is abandoned with the window; its thread must not hold the process, and
  // the report it may be saving must not leave its temporary file behind.
  end_replacing_temporaries();
  std::_Exit(0);
}

// Beside the executable is the build tree (and a copied folder); bin/../share/rowlark/ is an
// installed tree, wherever its prefix lies.
fs::path resource_path(const fs::path& relative_path) {
  fs::path dir = executable_dir();
  if (!dir.empty()) {
    for (const fs::path& candidate :
         {dir / relative_path, dir.parent_path() / "share" / "rowlark" / relative_path}) {
      std::error_code ec;
      if (fs::exists(candidate, ec)) return candidate;
    }
  }
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? relative_path : cwd / relative_path;
}

}  // namespace rowlark

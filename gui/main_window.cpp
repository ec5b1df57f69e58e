#include "gui/main_window.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "diag/dlog.h"
#include "engine/comparison_run.h"
#include "engine/shared.h"
#include "gui/comparison_job.h"
#include "gui/controls.h"
#include "gui/pair_list.h"
#include "xlsx/model/file_path.h"
#include "xlsx/read/reader.h"

namespace rowlark {

namespace fs = std::filesystem;

std::vector<std::string> threshold_values() {
  std::vector<std::string> v;
  for (int i = 2; i <= 20; ++i) {  // 0.05 * i, in hundredths so nothing rounds
    char text[8];
    std::snprintf(text, sizeof text, "%d.%02d", i * 5 / 100, i * 5 % 100);
    v.emplace_back(text);
  }
  return v;
}

namespace {

constexpr int pad = 3;
constexpr int rows_shown = 8;

tk::grid_cell cell(int row, int col, int colspan = 1) {
  return {row, col, colspan, pad, pad};
}
// Submit, Add and Del keep space above and below only.
tk::grid_cell tight_cell(int row, int col) {
  return {row, col, 1, 0, pad};
}

void create_controls(tk::window& w) {
  ui.entry1 = &w.add_text_field("entry1", 40);
  ui.entry1->set_state(tk::state::readonly);
  ui.entry1->grid(cell(0, 0, 2));
  ui.button1 = &w.add_button("button1", "Browse");
  ui.button1->grid(cell(0, 2));
  ui.dropdown = &w.add_dropdown("dropdown", 4, rows_shown);
  ui.dropdown->set_values(threshold_values());
  ui.dropdown->set_text("1.00");
  ui.dropdown->set_state(tk::state::readonly);
  ui.dropdown->grid(cell(0, 3));

  ui.entry2 = &w.add_text_field("entry2", 40);
  ui.entry2->set_state(tk::state::readonly);
  ui.entry2->grid(cell(1, 0, 2));
  ui.button2 = &w.add_button("button2", "Browse");
  ui.button2->grid(cell(1, 2));
  ui.button = &w.add_button("button", "Submit");
  ui.button->grid(tight_cell(1, 3));

  ui.dp1 = &w.add_dropdown("dp1", 12, rows_shown);
  ui.dp1->set_state(tk::state::readonly);
  ui.dp1->grid(cell(2, 0));
  ui.dp2 = &w.add_dropdown("dp2", 12, rows_shown);
  ui.dp2->set_state(tk::state::readonly);
  ui.dp2->grid(cell(2, 1));
  ui.entry3 = &w.add_text_field("entry3", 6);
  ui.entry3->set_state(tk::state::normal);
  ui.entry3->grid(cell(2, 2));
  ui.button3 = &w.add_button("button3", "Add", 4);
  ui.button3->grid(tight_cell(2, 3));

  ui.dp3 = &w.add_dropdown("dp3", 46, rows_shown);
  ui.dp3->set_state(tk::state::readonly);
  ui.dp3->grid(cell(3, 0, 3));
  ui.button4 = &w.add_button("button4", "Del", 4);
  ui.button4->grid(tight_cell(3, 3));
}

void bind_handlers() {
  ui.root->on_close([] { on_close(); });
  ui.button1->on_click([] { select_file1(); });
  ui.button2->on_click([] { select_file2(); });
  ui.dropdown->on_select([] { on_change(); });
  ui.button->on_click([] { on_button_click(); });
  ui.button3->on_click([] { on_button_add(); });
  ui.button4->on_click([] { on_button_del(); });
}

void set_icon(tk::window& w) {
  fs::path icon = get_resource_path("icon.ico");
  if (!w.set_icon(icon.string())) dlog("e, icon could not be used, " + icon.string());
}

// Browse for one side: the path goes into its field, the workbook's sheets into its list.
void select_file(tk::text_field& entry, tk::dropdown& dp) {
  std::string path = ui.kit->open_file_dialog();
  if (path.empty()) return;
  entry.set_state(tk::state::normal);
  entry.clear();
  entry.insert_front(path);
  entry.set_state(tk::state::disabled);

  std::vector<std::string> titles;
  try {
    auto wb = read_xlsx(path_from_utf8(path));
    for (std::size_t i = 0; i < wb->sheet_count(); ++i) titles.push_back(wb->sheet(i).title());
  } catch (const std::exception& e) {  // whatever the file holds, the window stays up
    log_unreadable(path, e.what());
    dp.set_values({});
    dp.set_text("");
    return;
  } catch (...) {
    log_unreadable(path, "unknown error");
    dp.set_values({});
    dp.set_text("");
    return;
  }
  dp.set_values(titles);
  if (titles.empty())
    dp.set_text("");
  else
    dp.select(0);
}

fs::path executable_dir() {
#ifdef _WIN32
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  if (n == 0 || n == MAX_PATH) return {};
  return fs::path(buf).parent_path();
#else
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
#endif
}

}  // namespace

void create_main_window(tk::toolkit& kit) {
  ui = {};
  ui.kit = &kit;
  ui.root = &kit.create_window();
  ui.root->set_title(std::string(toolname) + " - v" + version);
  ui.root->set_resizable(false);
  set_icon(*ui.root);
  create_controls(*ui.root);
  bind_handlers();
}

void build_main_window(tk::toolkit& kit) {
  create_main_window(kit);
  ui.root->run();
}

void select_file1() {
  select_file(*ui.entry1, *ui.dp1);
}

void select_file2() {
  select_file(*ui.entry2, *ui.dp2);
}

void on_change() {
  ui.entry3->set_state(tk::state::normal);
  ui.entry3->clear();
  if (ui.dropdown->text() != "1.00") ui.entry3->set_state(tk::state::disabled);
}

void on_close() {
  if (ui.root) ui.root->destroy();
  // A running comparison is abandoned with the window; its thread must not hold the process.
  std::_Exit(0);
}

fs::path get_resource_path(const fs::path& relative_path) {
  fs::path dir = executable_dir();
  if (!dir.empty()) {
    std::error_code ec;
    fs::path beside = dir / relative_path;
    if (fs::exists(beside, ec)) return beside;
  }
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? relative_path : cwd / relative_path;
}

}  // namespace rowlark

#include "gui/comparison_job.h"

#include <ctime>
#include <exception>
#include <initializer_list>
#include <system_error>
#include <thread>
#include <vector>

#include "diag/dlog.h"
#include "engine/comparison_run.h"
#include "engine/shared.h"
#include "gui/controls.h"
#include "gui/display_width.h"

namespace rowlark {

namespace {

constexpr int reason_width = 120;

// The controls that feed a comparison; the Browse buttons are left to the pair list.
void freeze_controls() {
  for (tk::control* c : std::initializer_list<tk::control*>{
           ui.entry3, ui.dp1, ui.dp2, ui.dp3, ui.dropdown, ui.button, ui.button3, ui.button4})
    c->set_state(tk::state::disabled);
}

void restore_controls() {
  ui.entry3->set_state(ui.dropdown->text() == "1.00" ? tk::state::normal : tk::state::disabled);
  for (tk::control* c : {ui.dp1, ui.dp2, ui.dp3, ui.dropdown}) c->set_state(tk::state::readonly);
  for (tk::control* c : {ui.button, ui.button3, ui.button4}) c->set_state(tk::state::normal);
}

// The run itself, with anything it lets through turned into a failure text the user sees.
std::string guarded_run(const run_fn& run, const std::string& sname, const std::string& l,
                        const std::string& r) {
  try {
    return run ? run(sname, l, r) : compare_workbooks(sname, l, r);
  } catch (const std::exception& e) {
    dlog(std::string("e, comparison failed, ") + e.what());
    return "e: " + trim_to_width(e.what(), reason_width);
  } catch (...) {
    dlog("e, comparison failed, unknown error");
    return "e: unknown error";
  }
}

struct job_input {
  std::string l, r;
  std::vector<std::string> lines;
};

std::string job_steps(const run_fn& run) {
  tk::toolkit& kit = *ui.kit;
  job_input in = tk::on_ui(kit, [] {
    return job_input{ui.entry1->text(), ui.entry2->text(), ui.dp3->values()};
  });
  if (in.l.empty() || in.r.empty() || in.lines.empty()) return {};

  std::string sname = tk::on_ui(kit, [&] {
    return kit.save_file_dialog(".xlsx", {{"Excel files", "*.xlsx"}, {"All files", "*.*"}},
                                default_report_name(std::time(nullptr)));
  });
  if (sname.empty()) return {};

  std::string result = guarded_run(run, sname, in.l, in.r);
  // Only a text that begins with the failure mark is a failure: a saved path may contain "e:".
  std::string message =
      result.starts_with("e: ") ? result + ", " + in.l + ", " + in.r : result + " に保存しました";
  tk::on_ui(kit, [&] { kit.info_box(toolname, message); });
  return message;
}

}  // namespace

std::string long_running_task(const run_fn& run) {
  std::string shown;
  try {
    shown = job_steps(run);
  } catch (const std::exception& e) {
    dlog(std::string("e, comparison job failed, ") + e.what());
  } catch (...) {
    dlog("e, comparison job failed, unknown error");
  }
  try {
    tk::on_ui(*ui.kit, restore_controls);
  } catch (...) {
    dlog("e, controls could not be restored");
  }
  thread_running = false;
  return shown;
}

void on_button_click(run_fn run) {
  if (thread_running.exchange(true)) {
    ui.kit->info_box(toolname, "処理中です");
    return;
  }
  freeze_controls();
  try {
    std::thread(long_running_task, std::move(run)).detach();
  } catch (const std::system_error& e) {
    dlog(std::string("e, comparison job could not start, ") + e.what());
    restore_controls();
    thread_running = false;
  }
}

}  // namespace rowlark

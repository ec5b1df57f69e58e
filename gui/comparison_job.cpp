// Submit and the comparison job: a background thread that asks for the report's path, runs the
// comparison, shows the outcome and hands the window back.
#include <ctime>
#include <exception>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "diag/dlog.h"
#include "engine/constants.h"
#include "gui/main_window.h"
#include "gui/status_texts.h"
#include "run/comparison_run.h"
#include "xlsx/model/file_path.h"

namespace rowlark {

namespace {

constexpr int reason_width = 240;

// What the job reads of the window at its start.
struct job_input {
  std::string left, right;
  std::vector<sheet_pair> pairs;
};

}  // namespace

// The controls that feed a comparison; the Browse buttons are left to the pair list.
void main_window::freeze_controls() {
  for (tk::control* c : std::initializer_list<tk::control*>{
           ui_.target_columns, ui_.left_sheets, ui_.right_sheets, ui_.pair_list, ui_.threshold,
           ui_.submit, ui_.add_pair, ui_.delete_pair})
    c->set_state(tk::state::disabled);
}

void main_window::restore_controls() {
  auto chosen = similarity_threshold::parse(ui_.threshold->text());
  ui_.target_columns->set_state(chosen && chosen->enables_target_columns() ? tk::state::normal
                                                                           : tk::state::disabled);
  for (tk::control* c : {ui_.left_sheets, ui_.right_sheets, ui_.pair_list, ui_.threshold})
    c->set_state(tk::state::readonly);
  for (tk::control* c : {ui_.submit, ui_.add_pair, ui_.delete_pair})
    c->set_state(tk::state::normal);
  end_progress();
}

std::string main_window::job_steps() {
  job_input in = tk::on_ui(kit_, [&] {
    return job_input{ui_.left_path->text(), ui_.right_path->text(), pairs_};
  });
  std::string why_not;
  if (in.left.empty() || in.right.empty())
    why_not = status::choose_both_files();
  else if (in.pairs.empty())
    why_not = status::add_a_pair();
  if (!why_not.empty()) {
    say_on_ui(why_not);
    return {};
  }

  std::string report = tk::on_ui(kit_, [&] {
    return kit_.save_file_dialog(".xlsx", {{"Excel files", "*.xlsx"}, {"All files", "*.*"}},
                                 default_report_name(std::time(nullptr)), report_folder(in.left));
  });
  if (report.empty()) {
    say_on_ui(status::no_report_chosen());
    return {};
  }
  if (std::string refused = refuse_writing_over_inputs(report, in.left, in.right); !refused.empty())
    return refused;

  comparison_request request;
  request.report_path = report;
  request.left_path = in.left;
  request.right_path = in.right;
  for (const sheet_pair& p : in.pairs) request.pairs.push_back(prepare_pair(p));
  request.on_progress = [this](const progress& p) { progress_.put(p); };
  request.cancel = stop_.get_token();
  tk::on_ui(kit_, [this] { start_progress(); });

  std::string message = run_comparison(request);
  if (!message.empty()) tk::on_ui(kit_, [&] { kit_.info_box(toolname, message); });
  return message;
}

// The save dialog asks only whether to replace the file: the report must never be one of the
// workbooks it reports on. Refused before anything is read or written; returns the message box's
// text, empty when the report is neither.
std::string main_window::refuse_writing_over_inputs(const std::string& report,
                                                    const std::string& left,
                                                    const std::string& right) {
  for (const auto& [name, input] : {std::pair{"L", &left}, std::pair{"R", &right}}) {
    if (!same_file(path_from_utf8(report), path_from_utf8(*input))) continue;
    dlog("e, the report " + report + " would replace the input " + *input);
    say_on_ui(status::report_is_input(name, report, *input));
    std::string message = "保存先 " + report + " は " + name + " のブック " + *input +
                          " と同じファイルなので、保存しませんでした。別のファイルを選んでください";
    tk::on_ui(kit_, [&] { kit_.info_box(toolname, message); });
    return message;
  }
  return {};
}

// Runs the comparison and shows its outcome; returns the text for the message box, empty when
// there is none to show (a cancelled run).
std::string main_window::run_comparison(const comparison_request& request) {
  std::optional<comparison_outcome> out;
  std::string error;
  try {
    out = run_ ? run_(request, tables_) : compare_workbooks(request, tables_);
  } catch (const std::exception& e) {
    // The run reports what it can meet; anything else still ends in a message.
    dlog(std::string("e, comparison failed, ") + e.what());
    error = e.what();
  } catch (...) {
    dlog("e, comparison failed, unknown error");
    error = "unknown error";
  }
  tk::on_ui(kit_, [&] { out ? show_outcome(*out) : show_run_error(error); });
  const std::string paths = ", " + request.left_path + ", " + request.right_path;
  // The status line's tooltip has all of the reason; the box a readable part of a long one.
  if (!out) return "e: " + status::shorten_middle(error, reason_width) + paths;
  if (out->saved()) return out->report_path + " に保存しました";
  if (out->kind == outcome_kind::failed) return status::failure_record(*out) + paths;
  return {};
}

std::string main_window::run_job() {
  std::string shown;
  try {
    shown = job_steps();
  } catch (const std::exception& e) {
    dlog(std::string("e, comparison job failed, ") + e.what());
  } catch (...) {
    dlog("e, comparison job failed, unknown error");
  }
  try {
    tk::on_ui(kit_, [this] { restore_controls(); });
  } catch (...) {
    dlog("e, controls could not be restored");
  }
  job_running_ = false;
  return shown;
}

void main_window::on_submit() {
  if (job_running_.exchange(true)) {
    kit_.info_box(toolname, "処理中です");
    return;
  }
  stop_ = std::stop_source();
  freeze_controls();
  try {
    std::thread([this] { run_job(); }).detach();
  } catch (const std::system_error& e) {
    dlog(std::string("e, comparison job could not start, ") + e.what());
    restore_controls();
    job_running_ = false;
  }
}

}  // namespace rowlark

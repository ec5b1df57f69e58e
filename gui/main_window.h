// The program's one window: its controls on a grid, the pair list behind Add and Del, and the
// comparison job that Submit starts. The window talks to the toolkit interface only.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/comparison_request.h"
#include "engine/table_names.h"
#include "toolkit/toolkit.h"

namespace rowlark {

// The controls, by what they are for. Touched only on the user-interface thread; the job reaches
// them through tk::on_ui.
struct main_window_controls {
  tk::window* root = nullptr;
  tk::text_field* left_path = nullptr;  // row 0
  tk::button* browse_left = nullptr;
  tk::dropdown* threshold = nullptr;     // for the next pair
  tk::text_field* right_path = nullptr;  // row 1
  tk::button* browse_right = nullptr;
  tk::button* submit = nullptr;
  tk::dropdown* left_sheets = nullptr;  // row 2
  tk::dropdown* right_sheets = nullptr;
  tk::text_field* target_columns = nullptr;  // for the next pair, only with 1.00
  tk::button* add_pair = nullptr;
  tk::dropdown* pair_list = nullptr;  // row 3: the pairs as display lines
  tk::button* delete_pair = nullptr;
};

class main_window {
 public:
  // Runs one comparison; the job uses compare_workbooks unless a test gives another.
  using run_function = std::function<comparison_outcome(const comparison_request&, table_names&)>;

  // Creates every control and binds the handlers.
  explicit main_window(tk::toolkit& kit, run_function run = {});
  main_window(const main_window&) = delete;
  main_window& operator=(const main_window&) = delete;

  // Shows the window and runs the event loop until it is closed.
  void run();

  // The handlers, as the controls call them.
  void on_browse_left();
  void on_browse_right();
  void on_threshold_chosen();
  void on_add_pair();
  void on_delete_pair();
  void on_submit();
  // Destroys the window and ends the process at once with status 0.
  [[noreturn]] void on_close();

  // The body of the comparison job: asks for the report's path, runs the comparison, shows the
  // outcome. Returns the text shown, empty when nothing was shown. Never throws; always restores
  // the controls and clears the busy flag.
  std::string run_job();

  const main_window_controls& controls() const { return ui_; }
  const std::vector<sheet_pair>& pairs() const { return pairs_; }
  bool job_running() const { return job_running_; }

 private:
  void create_controls();
  void bind_handlers();
  void browse(tk::text_field& path, tk::dropdown& sheets);
  void show_pairs();
  void freeze_controls();
  void restore_controls();
  std::string job_steps();

  tk::toolkit& kit_;
  run_function run_;
  main_window_controls ui_;
  std::vector<sheet_pair> pairs_;  // changed on the user-interface thread while no job runs
  // Set by Submit on the user-interface thread, cleared by the job as its very last step.
  std::atomic<bool> job_running_{false};
  table_names tables_;  // used by the job only, one job at a time
};

// "[00]::Sheet1::Sheet1::1.00::A:C/": a pair as the pair list shows it.
std::string display_line(int key, const sheet_pair& pair);

// A resource file: beside the executable when it is there, else in ../share/rowlark/ relative to
// the executable, else in the current directory.
std::filesystem::path resource_path(const std::filesystem::path& relative_path);

}  // namespace rowlark

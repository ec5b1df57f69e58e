// The program's one window: its controls on a grid, the status line under it, the pair list
// behind Add and Del, and the comparison job that Submit starts and Cancel stops. The window talks
// to the toolkit interface only.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/comparison_request.h"
#include "engine/table_names.h"
#include "gui/progress_slot.h"
#include "gui/status_texts.h"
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
  tk::status_line* status = nullptr;  // row 4, spanning the grid
  tk::button* cancel = nullptr;       // in the status line, shown while a job runs
};

// The status line shows the job's progress at most this often.
inline constexpr std::chrono::milliseconds progress_interval{100};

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
  // Files dropped on a side's path field or Browse button: one for that side, two for L and R.
  void on_drop_left(const tk::dropped& d);
  void on_drop_right(const tk::dropped& d);
  // The files the program was started with, as if chosen with Browse: the first for L, the
  // second for R, a relative path from the current folder; the status line tells of any more.
  void choose_files(const std::vector<std::string>& paths);
  // Asks the running job to stop at its next row or part boundary; it then writes nothing (a
  // report already complete by then is still saved, and said so).
  void on_cancel();
  // Shows the job's latest progress, when it moved since the last tick.
  void on_tick();
  void on_open_report(const std::string& path);
  // Destroys the window and ends the process at once with status 0, removing the temporary
  // file of a save under way (a report already in place stays).
  [[noreturn]] void on_close();

  // The body of the comparison job: asks for the report's path, runs the comparison, shows the
  // outcome on the status line and in a message box. Returns the message box's text, empty when
  // none was shown. Never throws; always restores the controls and clears the busy flag.
  std::string run_job();

  const main_window_controls& controls() const { return ui_; }
  const std::vector<sheet_pair>& pairs() const { return pairs_; }
  bool job_running() const { return job_running_; }

 private:
  // The controls of one side, L or R.
  struct side {
    const char* name;
    tk::text_field* path;
    tk::button* browse;
    tk::dropdown* sheets;
  };
  side left() const { return {"L", ui_.left_path, ui_.browse_left, ui_.left_sheets}; }
  side right() const { return {"R", ui_.right_path, ui_.browse_right, ui_.right_sheets}; }

  void create_controls();
  void describe_controls();
  void bind_handlers();
  void browse(const side& s);
  std::string open_folder(const side& s) const;
  std::string report_folder(const std::string& left_path) const;
  void drop(const side& s, const tk::dropped& d);
  // What came of putting a workbook on a side, and what the status line says of it.
  struct file_taken {
    bool read;
    std::size_t sheets;
    status::line_text said;
  };
  file_taken take_file(const side& s, const std::string& path);
  void take_both(const std::string& l, const std::string& r, std::size_t left_out);
  void show_pairs();
  void say(const std::string& text);
  void say(const status::line_text& text);
  // `text` and then the path as a link, shortened from its head to fit.
  void say_with_link(const std::string& text, const std::string& path);
  void show_whole_in_tooltip(const std::string& whole);
  void say_on_ui(const std::string& text);
  void freeze_controls();
  void restore_controls();
  void start_progress();
  void end_progress();
  void show_outcome(const comparison_outcome& out);
  void show_run_error(const std::string& what);
  std::string job_steps();
  std::string refuse_writing_over_inputs(const std::string& report, const std::string& left,
                                         const std::string& right);
  std::string run_comparison(const comparison_request& request);

  tk::toolkit& kit_;
  run_function run_;
  main_window_controls ui_;
  std::vector<sheet_pair> pairs_;  // changed on the user-interface thread while no job runs
  std::string last_report_;        // the last saved report's path, on the user-interface thread
  // Set by Submit on the user-interface thread, cleared by the job as its very last step.
  std::atomic<bool> job_running_{false};
  table_names tables_;     // used by the job only, one job at a time
  std::stop_source stop_;  // the running job's: a new one for each Submit
  progress_slot progress_;
};

// "[00]::Sheet1::Sheet1::1.00::A:C/": a pair as the pair list shows it.
std::string display_line(int key, const sheet_pair& pair);

// A resource file: beside the executable when it is there, else in ../share/rowlark/ relative to
// the executable, else in the current directory.
std::filesystem::path resource_path(const std::filesystem::path& relative_path);

}  // namespace rowlark

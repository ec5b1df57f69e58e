// Submit and the comparison job: a background thread that asks for the report's path, runs the
// comparison, shows the outcome and hands the window back.
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace rowlark {

// Set by Submit on the user-interface thread, cleared by the job as its very last step.
inline std::atomic<bool> thread_running{false};

// (output path, L path, R path) -> the saved path or a text beginning "e: ".
using run_fn =
    std::function<std::string(const std::string&, const std::string&, const std::string&)>;

// Handler of Submit. The job calls compare_workbooks, or `run` when one is given (tests drive
// the job with a run of their own).
void on_button_click(run_fn run = {});
// Body of the job thread. Returns the text shown to the user, empty when nothing was shown.
// Never throws; always restores the controls and clears thread_running.
std::string long_running_task(const run_fn& run);

}  // namespace rowlark

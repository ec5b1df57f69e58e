// A main window over the fake toolkit, with the log in a scratch folder, for the handler tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "diag/dlog.h"
#include "gui/main_window.h"
#include "run/comparison_run.h"
#include "tests/gui/fake_toolkit.h"
#include "tests/support/test_support.h"
#include "xlsx/model/workbook.h"
#include "xlsx/write/writer.h"

namespace rowlark::testing {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A comparison that stands in for the real one: it records what it was asked and answers
// with a saved report, or with a failure of the kind it is given.
inline comparison_outcome saved_or(const comparison_request& request,
                                   std::optional<failure_kind> failure) {
  comparison_outcome out;
  if (!failure) {
    out.kind = outcome_kind::saved;
    out.report_path = request.report_path;
  } else {
    out.kind = outcome_kind::failed;
    out.failure = *failure;
  }
  return out;
}

class gui_test : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir();
    env_ = std::make_unique<scoped_env>("TMPDIR", dir_.string());
    dlog_reset();
    window_ = std::make_unique<main_window>(
        kit_, [this](const comparison_request& request, table_names& names) {
          return run_ ? run_(request, names) : compare_workbooks(request, names);
        });
  }
  void TearDown() override {
    if (window_->job_running()) kit_.pump([this] { return !window_->job_running(); });
    window_.reset();
    dlog_reset();
  }

  main_window& window() { return *window_; }
  const main_window_controls& ui() { return window_->controls(); }
  fake_window& win() { return *kit_.win; }
  fake_text_field& field(const std::string& n) { return *win().text_fields.at(n); }
  fake_button& btn(const std::string& n) { return *win().buttons.at(n); }
  fake_dropdown& list(const std::string& n) { return *win().dropdowns.at(n); }

  // Fills both sheet lists as a Browse would and selects the given sheets.
  void choose_sheets(const std::string& sh1, const std::string& sh2) {
    ui().left_sheets->set_values({sh1});
    ui().left_sheets->select(0);
    ui().right_sheets->set_values({sh2});
    ui().right_sheets->select(0);
  }
  void set_paths(const std::string& l, const std::string& r) {
    for (auto [f, p] : {std::pair{ui().left_path, l}, std::pair{ui().right_path, r}}) {
      f->set_state(tk::state::normal);
      f->clear();
      f->insert_front(p);
      f->set_state(tk::state::disabled);
    }
  }
  // Submit with `run` standing in for the comparison (the real one when empty), then serve the
  // job until it ends.
  void submit(main_window::run_function run = {}) {
    run_ = std::move(run);
    window().on_submit();
    ASSERT_TRUE(kit_.pump([this] { return !window_->job_running(); })) << "job did not end";
  }
  std::string log_text() { return slurp(dlog_current_path()); }

  std::filesystem::path dir_;
  std::unique_ptr<scoped_env> env_;
  fake_toolkit kit_;
  main_window::run_function run_;
  std::unique_ptr<main_window> window_;
};

}  // namespace rowlark::testing

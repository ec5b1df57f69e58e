// A main window over the fake toolkit, with the log in a scratch folder, for the handler tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "diag/dlog.h"
#include "engine/shared.h"
#include "gui/comparison_job.h"
#include "gui/controls.h"
#include "gui/main_window.h"
#include "tests/gui/fake_toolkit.h"
#include "tests/support/test_support.h"
#include "xlsx/model/workbook.h"
#include "xlsx/write/writer.h"

namespace rowlark::testing {

using sheet_rows = std::vector<std::vector<std::string>>;

// A workbook with the given sheets, each filled with texts from A1 on.
inline void write_book(const std::filesystem::path& path,
                       const std::vector<std::pair<std::string, sheet_rows>>& sheets) {
  auto wb = workbook::create();
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    worksheet& ws = i == 0 ? wb->sheet(0) : wb->add_sheet(sheets[i].first);
    if (i == 0) ws.set_title(sheets[i].first);
    const sheet_rows& rows = sheets[i].second;
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        ws.set_value(static_cast<int>(r + 1), static_cast<int>(c + 1), rows[r][c]);
  }
  write_xlsx(*wb, path);
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class gui_test : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir();
    env_ = std::make_unique<scoped_env>("TMPDIR", dir_.string());
    dlog_reset();
    shdata.clear();
    thread_running = false;
    create_main_window(kit_);
  }
  void TearDown() override {
    if (thread_running) kit_.pump([] { return !thread_running.load(); });
    ui = {};
    shdata.clear();
    dlog_reset();
  }

  fake_window& win() { return *kit_.win; }
  fake_text_field& field(const std::string& n) { return *win().text_fields.at(n); }
  fake_button& btn(const std::string& n) { return *win().buttons.at(n); }
  fake_dropdown& list(const std::string& n) { return *win().dropdowns.at(n); }

  // Fills both sheet lists as a Browse would and selects the given sheets.
  void choose_sheets(const std::string& sh1, const std::string& sh2) {
    ui.dp1->set_values({sh1});
    ui.dp1->select(0);
    ui.dp2->set_values({sh2});
    ui.dp2->select(0);
  }
  void set_paths(const std::string& l, const std::string& r) {
    for (auto [f, p] : {std::pair{ui.entry1, l}, std::pair{ui.entry2, r}}) {
      f->set_state(tk::state::normal);
      f->clear();
      f->insert_front(p);
      f->set_state(tk::state::disabled);
    }
  }
  // Submit with `run` standing in for the comparison, then serve the job until it ends.
  void submit(run_fn run = {}) {
    on_button_click(std::move(run));
    ASSERT_TRUE(kit_.pump([] { return !thread_running.load(); })) << "job did not end";
  }
  std::string log_text() { return slurp(dlog_current_path()); }

  std::filesystem::path dir_;
  std::unique_ptr<scoped_env> env_;
  fake_toolkit kit_;
};

}  // namespace rowlark::testing

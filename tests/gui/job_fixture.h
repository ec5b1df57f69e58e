// The window with one pair and both paths chosen, for the tests of the comparison job.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gui/gui_fixture.h"

namespace rowlark::testing {

struct call {
  std::string sname, l, r;
};

class job_test : public gui_test {
 protected:
  // One pair and both paths, as Browse and Add would leave them.
  void prepare(const std::string& l = "/data/L.xlsx", const std::string& r = "/data/R.xlsx") {
    set_paths(l, r);
    choose_sheets("Sheet1", "Sheet1");
    btn("add_pair").click();
  }
  // A run that records its request and answers with a failure of that kind, or a saved report.
  main_window::run_function recording(std::optional<failure_kind> failure = {}) {
    return [this, failure](const comparison_request& request, table_names&) {
      calls_.push_back({request.report_path, request.left_path, request.right_path});
      requests_.push_back(request);  // the test thread is blocked in pump meanwhile
      return saved_or(request, failure);
    };
  }
  void expect_restored(tk::state target_columns = tk::state::normal) {
    EXPECT_EQ(field("target_columns").get_state(), target_columns);
    for (const char* n : {"left_sheets", "right_sheets", "pair_list", "threshold"})
      EXPECT_EQ(list(n).get_state(), tk::state::readonly) << n;
    for (const char* n : {"submit", "add_pair", "delete_pair"})
      EXPECT_EQ(btn(n).get_state(), tk::state::normal) << n;
    EXPECT_FALSE(window().job_running());
  }
  std::vector<std::string> messages() {
    std::vector<std::string> m;
    for (auto& [title, text] : kit_.boxes) {
      EXPECT_EQ(title, "rowlark");
      m.push_back(text);
    }
    return m;
  }

  std::vector<call> calls_;
  std::vector<comparison_request> requests_;
};

}  // namespace rowlark::testing

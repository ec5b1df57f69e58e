// The files around the window on real Qt widgets (offscreen): a large workbook chosen with Browse
// does not hold the event loop, a report that is an input is refused, and closing the window
// during a save leaves no temporary file.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <deque>

#include <gtest/gtest.h>

#include "gui/main_window.h"
#include "gui/status_texts.h"
#include "run/comparison_run.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/qt_fixture.h"
#include "tests/support/zip_fixture.h"
#include "toolkit/qt/qt_toolkit.h"

namespace rowlark::testing {
namespace {

namespace fs = std::filesystem;

bool has_temporary(const fs::path& dir) {
  for (const std::string& name : folder_entries(dir))
    if (name.find(".tmp") != std::string::npos) return true;
  return false;
}

class qt_window_files_test : public qt_test {
 protected:
  std::string status() { return find<QLabel>("status_text")->text().toStdString(); }
  void click(const char* button) { find<QPushButton>(button)->click(); }
  // Both workbooks chosen with Browse and their first sheets added as a pair.
  void choose_pair(const fs::path& left, const fs::path& right) {
    user_.paths = {left.string(), right.string()};
    click("browse_left");
    click("browse_right");
    click("add_pair");
  }
  void submit(const fs::path& report) {
    user_.paths = {report.string()};
    click("submit");
  }
  // Holds the run's thread at the first progress that `at` picks, until the process ends.
  void hold_when(std::function<bool(const progress&)> at) {
    run_ = [this, at](const comparison_request& request, table_names& names) {
      comparison_request held = request;
      held.on_progress = [this, at, &request](const progress& p) {
        request.on_progress(p);
        if (!at(p) || held_.exchange(true)) return;
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      };
      return compare_workbooks(held, names);
    };
  }
  // In the child of a death test: the comparison of `left` and `right` into `report`, held where
  // hold_when() said, and then the window's close. Ends with 3 when the save's temporary file was
  // not there at the close though `temporary` said it must be, and 4 when the close returned.
  void close_when_held(const fs::path& left, const fs::path& right, const fs::path& report,
                       bool temporary) {
    choose_pair(left, right);
    submit(report);
    if (!spin([this] { return held_.load(); })) std::_Exit(5);
    if (has_temporary(dir_) != temporary) std::_Exit(3);
    root_->close();
    std::_Exit(4);
  }

  std::atomic<bool> held_{false};
  dialog_answerer user_;
};

TEST_F(qt_window_files_test, BrowseOfALargeWorkbookListsItsSheetsWithoutHoldingTheWindow) {
  fs::path big = dir_ / "big.xlsx", small = dir_ / "small.xlsx";
  price_list_fixture(300'000, "Prices").save(big);
  write_book(small, {{"Sheet1", {{"a"}}}});
  user_.paths = {small.string()};
  click("browse_left");  // the first dialog of the process loads what every later one shares

  QElapsedTimer clock;
  std::vector<qint64> ticks;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ticks.push_back(clock.elapsed()); });
  clock.start();
  ticks.push_back(0);
  ticker.start(20);
  user_.paths = {big.string()};
  click("browse_right");
  spin([] { return false; }, 100);
  ticks.push_back(clock.elapsed());

  qint64 longest = 0;
  for (std::size_t i = 1; i < ticks.size(); ++i)
    longest = std::max(longest, ticks[i] - ticks[i - 1]);
  EXPECT_LE(longest, 200) << "the event loop stood still for " << longest << " ms";
  auto* sheets = find<QComboBox>("right_sheets");
  EXPECT_EQ(sheets->count(), 1);
  EXPECT_EQ(sheets->currentText(), "Prices");
  EXPECT_EQ(status(), "R: 1 シートを読み込みました");
}

// The user named an input as the report and said Yes to replacing it.
TEST_F(qt_window_files_test, AReportThatIsAnInputIsRefusedAndBothStayAsTheyWere) {
  fs::path left = dir_ / "left.xlsx", right = dir_ / "right.xlsx", link = dir_ / "link.xlsx";
  write_book(left, {{"Sheet1", {{"id"}, {"1"}}}});
  write_book(right, {{"Sheet1", {{"id"}, {"2"}}}});
  fs::create_symlink(right, link);
  const std::string left_bytes = file_bytes(left), right_bytes = file_bytes(right);
  choose_pair(left, right);
  for (const auto& [report, side, input] : {std::tuple{left, "L", left}, {link, "R", right}}) {
    SCOPED_TRACE(report);
    user_.box_texts.clear();
    submit(report);
    ASSERT_TRUE(spin([this] { return !window_->job_running(); }));
    ASSERT_FALSE(user_.box_texts.empty());
    const std::string& said = user_.box_texts.back();
    EXPECT_NE(said.find(std::string(" は ") + side + " のブック " + input.string()),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("保存しませんでした"), std::string::npos) << said;
    EXPECT_EQ(status().rfind("保存先 ", 0), 0u) << status();
    EXPECT_NE(status().find(std::string(" は ") + side + " の "), std::string::npos) << status();
    EXPECT_TRUE(find<QPushButton>("submit")->isEnabled());
  }
  EXPECT_EQ(file_bytes(left), left_bytes);
  EXPECT_EQ(file_bytes(right), right_bytes);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(folder_entries(dir_),
            (std::vector<std::string>{"left.xlsx", "link.xlsx", "right.xlsx", "rowlark.log"}));
}

using qt_window_files_death_test = qt_window_files_test;

TEST_F(qt_window_files_death_test, ClosingTheWindowLeavesNoTemporaryFileAndNoPartOfAReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Made anew in each child, which runs the test from its start in the same folder.
  sheet_rows rows = {{"id", "name"}};
  for (int i = 0; i < 20000; ++i) rows.push_back({std::to_string(i), "item " + std::to_string(i)});
  fs::path left = dir_ / "left.xlsx", right = dir_ / "right.xlsx";
  write_book(left, {{"Sheet1", rows}});
  rows[5][1] = "changed";
  write_book(right, {{"Sheet1", rows}});
  const std::string old = "the report of an earlier day";

  // Inside the save, after the detail sheet went into the temporary file: the old report stays.
  fs::path out = dir_ / "report.xlsx";
  std::ofstream(out) << old;
  hold_when([](const progress& p) { return p.step == run_step::writing && p.fraction == 0; });
  EXPECT_EXIT(close_when_held(left, right, out, true), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(file_bytes(out), old);
  EXPECT_FALSE(has_temporary(dir_)) << ::testing::PrintToString(folder_entries(dir_));

  // Once the report is renamed into place, it stays.
  hold_when([](const progress& p) { return p.step == run_step::writing && p.fraction == 1; });
  EXPECT_EXIT(close_when_held(left, right, out, false), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(has_temporary(dir_));
  ASSERT_NE(file_bytes(out), old);
  EXPECT_TRUE(xlsx_valid(out));
}

}  // namespace
}  // namespace rowlark::testing

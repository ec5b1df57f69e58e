// Where the file dialogs open (beside the files chosen before), on the fake toolkit and on real
// Qt dialogs, and that using them leaves nothing on disk.
#include <unistd.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gui/job_fixture.h"
#include "tests/gui/qt_fixture.h"

namespace rowlark::testing {
namespace {

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

using dialog_folder_test = job_test;

TEST_F(dialog_folder_test, EachSidesDialogOpensWhereTheOtherSidesWorkbookIs) {
  kit_.open_answers = {"/data/left/L.xlsx"};
  btn("browse_left").click();  // nothing chosen yet: where the toolkit chooses
  btn("browse_left").click();  // cancelled; with no R, where L's own workbook is
  kit_.open_answers = {"/data/right/R.xlsx"};
  btn("browse_right").click();
  btn("browse_left").click();
  EXPECT_EQ(kit_.open_dirs, (strings{"", "/data/left", "/data/left", "/data/right"}));
}

TEST_F(dialog_folder_test, TheSaveDialogOpensBesideLThenWhereTheLastReportWent) {
  prepare("/data/left/L.xlsx", "/data/right/R.xlsx");
  for (const char* answer :
       {"/out/first/r.xlsx", "/out/failed/r.xlsx", "", "/out/second/r.xlsx", ""}) {
    kit_.save_answers = {answer};
    const bool fails = std::string(answer).find("failed") != std::string::npos;
    submit(recording(fails ? std::optional(failure_kind::unwritable_report) : std::nullopt));
  }
  strings dirs;
  for (const save_request& r : kit_.save_requests) dirs.push_back(r.initial_dir);
  // A report that was not saved moves nothing.
  EXPECT_EQ(dirs, (strings{"/data/left", "/out/first", "/out/first", "/out/first", "/out/second"}));
}

// Qt's dialogs keep their history in the user's settings unless told otherwise: the user's home
// and settings folders are scratch ones, set before Qt first looks at them.
class qt_dialog_test : public qt_test {
 protected:
  static void SetUpTestSuite() {
    home_ = new fs::path(fs::path(ROWLARK_BINARY_DIR) / "test-scratch" /
                         ("qt_dialog_home." + std::to_string(getpid())));
    fs::remove_all(*home_);
    fs::create_directories(*home_ / "config");
    setenv("HOME", home_->c_str(), 1);
    setenv("XDG_CONFIG_HOME", (*home_ / "config").c_str(), 1);
    qt_test::SetUpTestSuite();
  }
  static void TearDownTestSuite() { fs::remove_all(*home_); }

  void SetUp() override {
    qt_test::SetUp();
    for (const char* side : {"left", "right"}) {
      fs::create_directories(dir_ / side);
      write_book(dir_ / side / "book.xlsx", {{"Sheet1", {{"id"}, {"1"}}}});
    }
  }
  void TearDown() override {
    qt_test::TearDown();
    strings written;
    for (const auto& e : fs::recursive_directory_iterator(*home_))
      if (e.path().filename() == "QtProject.conf") written.push_back(e.path().string());
    EXPECT_EQ(written, strings{}) << "the dialogs' state was saved";
  }
  std::string book(const char* side) { return (dir_ / side / "book.xlsx").string(); }

  static inline fs::path* home_ = nullptr;
};

TEST_F(qt_dialog_test, AnOpenDialogOpensInTheOtherSidesFolder) {
  dialog_answerer user;
  user.paths = {book("left")};
  find<QPushButton>("browse_left")->click();
  find<QPushButton>("browse_right")->click();  // cancelled
  EXPECT_EQ(find<QLineEdit>("left_path")->text().toStdString(), book("left"));
  ASSERT_EQ(user.file_dialogs.size(), 2u);
  EXPECT_EQ(user.file_dialogs[1].folder, (dir_ / "left").string());

  // A folder gone since leaves the choice to the dialog.
  kit_->open_file_dialog((dir_ / "gone").string());
  ASSERT_EQ(user.file_dialogs.size(), 3u);
  EXPECT_NE(user.file_dialogs[2].folder, (dir_ / "gone").string());
}

TEST_F(qt_dialog_test, TheSaveDialogOpensBesideLThenWhereTheReportWent) {
  dialog_answerer user;
  user.paths = {book("left"), book("right")};
  find<QPushButton>("browse_left")->click();
  find<QPushButton>("browse_right")->click();
  find<QPushButton>("add_pair")->click();
  fs::create_directories(dir_ / "reports");
  user.paths = {(dir_ / "reports" / "report.xlsx").string()};
  find<QPushButton>("submit")->click();
  ASSERT_TRUE(spin([this] { return !window().job_running(); }));
  ASSERT_TRUE(fs::exists(dir_ / "reports" / "report.xlsx"));
  find<QPushButton>("submit")->click();  // cancelled
  ASSERT_TRUE(spin([this] { return !window().job_running(); }));
  ASSERT_EQ(user.file_dialogs.size(), 4u);
  EXPECT_EQ(user.file_dialogs[2].folder, (dir_ / "left").string());
  EXPECT_EQ(user.file_dialogs[3].folder, (dir_ / "reports").string());
}

}  // namespace
}  // namespace rowlark::testing

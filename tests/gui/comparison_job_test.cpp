#include "gui/main_window.h"

#include <atomic>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "gui/display_width.h"
#include "gui/status_texts.h"
#include "tests/gui/job_fixture.h"
#include "xlsx/read/reader.h"

namespace rowlark::testing {
namespace {

namespace fs = std::filesystem;
using tk::state;

TEST_F(job_test, NothingHappensWithoutPairsOrPaths) {
  set_paths("/data/L.xlsx", "/data/R.xlsx");
  submit(recording());
  choose_sheets("S", "S");
  set_paths("", "/data/R.xlsx");
  btn("add_pair").click();
  submit(recording());
  EXPECT_TRUE(kit_.save_requests.empty());
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(kit_.boxes.empty());
  expect_restored();
}

TEST_F(job_test, CancelledSaveRunsNothingAndShowsNothing) {
  prepare();
  submit(recording());
  EXPECT_EQ(kit_.save_requests.size(), 1u);
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(kit_.boxes.empty());
  expect_restored();
}

// The save dialog asked whether to replace the file and the user said yes; the file is an input.
TEST_F(job_test, AReportThatIsAnInputIsRefusedBeforeAnythingIsReadOrWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "makes a symbolic link, which Wine cannot";
#endif
  fs::path l = dir_ / "left.xlsx", r = dir_ / "right.xlsx";
  write_book(l, {{"Sheet1", {{"L"}}}});
  write_book(r, {{"Sheet1", {{"R"}}}});
  const std::string left_bytes = file_bytes(l), right_bytes = file_bytes(r);
  fs::create_symlink(r, dir_ / "link.xlsx");
  fs::create_hard_link(l, dir_ / "hard.xlsx");
  struct {
    fs::path report;
    const char* side;
    fs::path input;
  } cases[] = {
      {l, "L", l},
      {dir_ / "." / "right.xlsx", "R", r},  // another spelling
      {dir_ / "link.xlsx", "R", r},
      {dir_ / "hard.xlsx", "L", l},
  };
  prepare(l.string(), r.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    kit_.boxes.clear();
    kit_.save_answers.push_back(c.report.string());
    submit(recording());
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(messages(), std::vector<std::string>{"保存先 " + c.report.string() + " は " + c.side +
                                                   " のブック " + c.input.string() +
                                                   " と同じファイルなので、保存しませんでした。"
                                                   "別のファイルを選んでください"});
    EXPECT_EQ(win().status->text(),
              status::report_is_input(c.side, c.report.string(), c.input.string()));
    expect_restored();
  }
  EXPECT_EQ(file_bytes(l), left_bytes);
  EXPECT_EQ(file_bytes(r), right_bytes);
  EXPECT_EQ(folder_entries(dir_), (std::vector<std::string>{"hard.xlsx", "left.xlsx", "link.xlsx",
                                                            "right.xlsx", "rowlark.log"}));
  EXPECT_NE(log_text().find("e, the report " + l.string() + " would replace the input " +
                            l.string() + "\n"),
            std::string::npos);

  // A new file beside them is no input.
  kit_.save_answers.push_back((dir_ / "report.xlsx").string());
  submit(recording());
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(job_test, TheStatusLineNamesTheReportAndTheInputWithinItsWidth) {
#ifdef _WIN32
  GTEST_SKIP() << "makes paths of UTF-8 texts with fs::path(std::string), which Windows reads in "
                  "the ANSI code page";
#endif
  EXPECT_EQ(status::report_is_input("L", "/d/left.xlsx", "/d/left.xlsx"),
            "保存先 /d/left.xlsx は L の /d/left.xlsx と同じファイルです");
  std::string deep = "/home/reviewer/" + std::string(80, 'd') + "/";
  using paths = std::pair<std::string, std::string>;
  for (const auto& [report, input] :
       {paths{deep + "report.xlsx", deep + "right.xlsx"}, paths{"/r.xlsx", deep + "right.xlsx"},
        paths{deep + "報告書.xlsx", "/right.xlsx"}}) {
    std::string text = status::report_is_input("R", report, input);
    EXPECT_LE(str_width(text), status::line_width) << text;
    for (const fs::path& p : {fs::path(report), fs::path(input)})
      EXPECT_NE(text.find(p.filename().string()), std::string::npos) << text;
  }
}

TEST_F(job_test, SuccessfulRunReportsTheSavedPathInTheSpokenOrder) {
  prepare();
  kit_.save_answers.push_back("/out/report.xlsx");
  bool busy_during_message = false, busy_at_restore = false;
  kit_.on_event = [&](const std::string& e) {
    if (e == "info_box") busy_during_message = btn("submit").get_state() == state::disabled;
    if (e == "delete_pair.normal") busy_at_restore = window().job_running();
  };
  submit(recording());

  ASSERT_EQ(kit_.save_requests.size(), 1u);
  const save_request& req = kit_.save_requests[0];
  EXPECT_EQ(req.extension, ".xlsx");
  ASSERT_EQ(req.types.size(), 2u);
  EXPECT_EQ(req.types[0].label, "Excel files");
  EXPECT_EQ(req.types[0].pattern, "*.xlsx");
  EXPECT_EQ(req.types[1].label, "All files");
  EXPECT_EQ(req.types[1].pattern, "*.*");
  EXPECT_TRUE(std::regex_match(req.initial_name, std::regex(R"(\d{12}_rowlark_result\.xlsx)")))
      << req.initial_name;

  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].sname, "/out/report.xlsx");
  EXPECT_EQ(calls_[0].l, "/data/L.xlsx");
  EXPECT_EQ(calls_[0].r, "/data/R.xlsx");
  EXPECT_EQ(messages(), std::vector<std::string>{"/out/report.xlsx に保存しました"});
  EXPECT_TRUE(busy_during_message);  // the window stays frozen until the box is closed
  EXPECT_TRUE(busy_at_restore);      // the flag clears only after the controls are back
  expect_restored();

  // Every contact of the job went through the user-interface thread, in this order.
  std::vector<std::string> job;
  auto first = std::find(kit_.events.begin(), kit_.events.end(), "submit.disabled");
  for (auto it = first; it != kit_.events.end(); ++it)
    if (*it == "left_path.text" || *it == "right_path.text" || *it == "save_dialog" ||
        *it == "info_box" || *it == "threshold.text" || *it == "delete_pair.normal")
      job.push_back(*it);
  EXPECT_EQ(job, (std::vector<std::string>{"left_path.text", "right_path.text", "save_dialog",
                                           "info_box", "threshold.text", "delete_pair.normal"}));
  // The pair list goes to the run in the request, its target columns parsed.
  ASSERT_EQ(requests_.size(), 1u);
  ASSERT_EQ(requests_[0].pairs.size(), 1u);
  EXPECT_EQ(requests_[0].pairs[0].pair.left_sheet, "Sheet1");
  EXPECT_EQ(requests_[0].pairs[0].pair.threshold, similarity_threshold());
  EXPECT_TRUE(requests_[0].pairs[0].columns.parsed);
}

TEST_F(job_test, ASavedPathContainingTheFailureMarkIsStillASuccess) {
  prepare();
  kit_.save_answers.push_back("/data/file:v2.xlsx");
  submit(recording());
  EXPECT_EQ(messages(), std::vector<std::string>{"/data/file:v2.xlsx に保存しました"});
}

TEST_F(job_test, AFailureTextIsShownWithBothPaths) {
  prepare();
  kit_.save_answers.push_back("/out/r.xlsx");
  submit(recording(failure_kind::unwritable_report));
  EXPECT_EQ(messages(),
            std::vector<std::string>{
                "e: 指定されたファイルに保存できませんでした, /data/L.xlsx, /data/R.xlsx"});
  expect_restored();
}

TEST_F(job_test, AnUnexpectedFailureInTheRunIsShownLoggedAndTheWindowComesBack) {
  prepare();
  kit_.save_answers.push_back("/out/r.xlsx");
  submit([](auto&, auto&) -> comparison_outcome { throw std::runtime_error("sheet1: bad row"); });
  EXPECT_EQ(messages(), std::vector<std::string>{"e: sheet1: bad row, /data/L.xlsx, /data/R.xlsx"});
  EXPECT_NE(log_text().find(", e, comparison failed, sheet1: bad row\n"), std::string::npos)
      << log_text();
  expect_restored();

  // Something that is no std::exception at all is caught as well.
  kit_.boxes.clear();
  kit_.save_answers.push_back("/out/r.xlsx");
  submit([](auto&, auto&) -> comparison_outcome { throw 42; });
  EXPECT_EQ(messages(), std::vector<std::string>{"e: unknown error, /data/L.xlsx, /data/R.xlsx"});
  expect_restored();
}

TEST_F(job_test, AThresholdBelowOneLeavesTheTargetColumnFieldDisabledAfterTheJob) {
  list("threshold").pick("0.85");
  prepare();
  kit_.save_answers.push_back("/out/r.xlsx");
  submit(recording());
  expect_restored(state::disabled);
}

TEST_F(job_test, ASecondSubmitWhileBusyOnlySaysSo) {
  prepare();
  kit_.save_answers.push_back("/out/r.xlsx");
  std::atomic<bool> started = false, release = false;
  run_ = [&](const comparison_request& request, table_names&) {
    started = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return saved_or(request, {});
  };
  window().on_submit();
  ASSERT_TRUE(kit_.pump([&] { return started.load(); }));
  EXPECT_EQ(btn("submit").get_state(), state::disabled);
  EXPECT_EQ(field("target_columns").get_state(), state::disabled);
  EXPECT_EQ(btn("browse_left").get_state(), state::disabled);  // frozen by the pair list already
  window().on_submit();  // as a click would arrive if the button were not disabled
  EXPECT_EQ(messages(), std::vector<std::string>{"処理中です"});
  release = true;
  ASSERT_TRUE(kit_.pump([this] { return !window().job_running(); }));
  EXPECT_EQ(messages(), (std::vector<std::string>{"処理中です", "/out/r.xlsx に保存しました"}));
  EXPECT_TRUE(calls_.empty());
  expect_restored();
}

// The real comparison behind the job.
class job_run_test : public job_test {
 protected:
  void SetUp() override {
    job_test::SetUp();
    left_ = dir_ / "left.xlsx";
    right_ = dir_ / "right.xlsx";
    write_book(left_, {{"Sheet1", {{"id", "name"}, {"1", "apple"}, {"2", "pear"}}}});
    write_book(right_, {{"Sheet1", {{"id", "name"}, {"1", "apple"}, {"2", "plum"}}}});
    prepare(left_.string(), right_.string());
  }
  fs::path left_, right_;
};

TEST_F(job_run_test, ARealRunSavesAValidReport) {
  fs::path out = dir_ / "report.xlsx";
  kit_.save_answers.push_back(out.string());
  submit();
  EXPECT_EQ(messages(), std::vector<std::string>{out.string() + " に保存しました"});
  ASSERT_TRUE(fs::exists(out));
  EXPECT_TRUE(xlsx_valid(out));
  auto wb = read_xlsx(out);
  ASSERT_EQ(wb->sheet_count(), 2u);
  EXPECT_EQ(wb->sheet(0).title(), "rowlark");
  EXPECT_EQ(wb->sheet(1).title(), "sh00");
}

TEST_F(job_run_test, AnLWorkbookGoneAfterItWasChosenIsReported) {
  fs::remove(left_);
  kit_.save_answers.push_back((dir_ / "report.xlsx").string());
  submit();
  EXPECT_EQ(messages(), std::vector<std::string>{"e: 指定されたファイルを開けませんでした, " +
                                                 left_.string() + ", " + right_.string()});
  expect_restored();
}

TEST_F(job_run_test, AReportThatCannotBeWrittenIsReported) {
  kit_.save_answers.push_back((dir_ / "no such folder" / "report.xlsx").string());
  submit();
  EXPECT_EQ(messages(), std::vector<std::string>{"e: 指定されたファイルに保存できませんでした, " +
                                                 left_.string() + ", " + right_.string()});
  expect_restored();
}

}  // namespace
}  // namespace rowlark::testing

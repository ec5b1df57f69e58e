// What the status line says around a comparison job, and Cancel from the button to the file
// system.
#include <atomic>
#include <cmath>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "gui/display_width.h"
#include "gui/main_window.h"
#include "tests/gui/job_fixture.h"
#include "xlsx/read/reader.h"

namespace rowlark::testing {
namespace {

namespace fs = std::filesystem;
using tk::state;

// Waits on the job thread until `done` holds; false after ten seconds, so that a fault fails the
// test instead of hanging it.
bool wait_for(const std::function<bool()>& done) {
  // The count bounds the wait: 10000 sleeps of at least 1 ms each. The test is made before each
  // sleep, so a condition that already holds costs no wait.
  for (int i = 0; i < 10000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Asks once more, so that a condition that came true during the last sleep still counts.
  return done();
}

// Splits what submit() does in one go into start() and finish(), so that a test can look at the
// window while the job is still running. A failed ASSERT inside either helper leaves only the
// helper; the test itself goes on.
class status_test : public job_test {
 protected:
  fake_status_line& status() { return *win().status; }
  // Starts Submit and serves the job until it has started its comparison.
  void start() {
    // Unlike submit(), this sets no run: run_ and the answer for the save dialog have to be in
    // place before start() is called.
    window().on_submit();
    ASSERT_TRUE(kit_.pump([this] { return win().ticking; })) << "the comparison did not start";
  }
  void finish() {
    ASSERT_TRUE(kit_.pump([this] { return !window().job_running(); })) << "job did not end";
  }
};

// Each case lacks exactly one thing that Submit needs and has the others, so the text can only
// come from what is missing.
TEST_F(status_test, ASubmitThatStartsNothingSaysWhy) {
  struct {
    const char* name;
    std::string left, right;
    bool pair, report;
    const char* text;
  } cases[] = {
      {"no L file", "", "/r.xlsx", true, true,
       "L と R のファイルを選んでください（Browse かドロップで）"},
      {"no R file", "/l.xlsx", "", false, true,
       "L と R のファイルを選んでください（Browse かドロップで）"},
      {"no pair", "/l.xlsx", "/r.xlsx", false, true,
       "比較するペアがありません。シートを選んで Add してください"},
      {"no report path", "/l.xlsx", "/r.xlsx", true, false,
       "保存先が選ばれなかったので、比較を始めませんでした"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    while (!window().pairs().empty()) btn("delete_pair").click();
    // An empty path leaves the field as it is before any Browse.
    set_paths(c.left, c.right);
    if (c.pair) {
      choose_sheets("S", "S");
      btn("add_pair").click();
    }
    // An answer that an earlier case left unused would otherwise be taken by the last case, which
    // needs a cancelled save dialog.
    kit_.save_answers.clear();
    if (c.report) kit_.save_answers.push_back("/out/r.xlsx");
    submit(recording());
    EXPECT_EQ(status().text(), c.text);
    EXPECT_FALSE(status().progress_shown);
    // recording() adds to calls_ as soon as it is entered, so an empty list shows that the
    // comparison never began.
    EXPECT_TRUE(calls_.empty());
    EXPECT_TRUE(kit_.boxes.empty());
    expect_restored();
  }
}

// A stand-in for the comparison that reports each step in turn and waits until the test has
// looked at it.
struct paced_run {
  std::vector<progress> steps;
  // The two counters are a handshake between the job thread and the test thread. After step i the
  // run sets reported to i + 1 and waits until seen is above i: with step 0 out, reported is 1 and
  // the run stands still until the test sets seen to 1. They are atomic because each is written by
  // one thread and read by the other.
  std::atomic<int> reported = 0, seen = 0;

  // The function keeps a pointer to this object, so the object has to outlive the job.
  main_window::run_function function() {
    return [this](const comparison_request& request, table_names&) {
      for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
        request.on_progress(steps[i]);
        reported = i + 1;
        // Throwing when the wait times out ends the run, so a test that gave up early does not
        // leave the job thread waiting for every remaining step.
        if (!wait_for([&] { return seen > i; })) throw std::runtime_error("test stopped looking");
      }
      return saved_or(request, {});
    };
  }
};

TEST_F(status_test, EachStepShowsOnTheNextTickWithItsBar) {
  struct {
    progress p;
    const char* text;
    std::optional<double> bar;
  } cases[] = {
      {{run_step::reading_left, 0, 3, 0.0}, "L を読み込んでいます…", std::nullopt},
      {{run_step::reading_right, 0, 3, 1.0}, "R を読み込んでいます…", std::nullopt},
      {{run_step::comparing, 1, 3, 0.0}, "ペア 1/3 を比較しています… 0%", 0.0},
      {{run_step::comparing, 2, 3, 0.456}, "ペア 2/3 を比較しています… 45%", 1.456 / 3},
      {{run_step::comparing, 3, 3, 1.0}, "ペア 3/3 を比較しています… 100%", 1.0},
      {{run_step::writing, 0, 3, 0.0}, "レポートを書き込んでいます…", std::nullopt},
      {{run_step::writing, 0, 3, 0.5}, "レポートを書き込んでいます…", 0.5},
  };
  prepare();
  kit_.save_answers.push_back("/out/r.xlsx");
  paced_run paced;
  // The run reports exactly the steps of the table in order, so index i means the same step in the
  // run and in the loop below.
  for (const auto& c : cases) paced.steps.push_back(c.p);
  run_ = paced.function();
  start();
  EXPECT_EQ(win().tick_interval, progress_interval);
  EXPECT_EQ(progress_interval, std::chrono::milliseconds(100));  // ten times a second at most
  // No tick has been served yet: the first text is there from the start of the job.
  EXPECT_EQ(status().text(), "L を読み込んでいます…");
  EXPECT_TRUE(status().progress_shown);
  EXPECT_EQ(btn("cancel").get_state(), state::normal);

  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].text);
    // Waits until the run has handed over step i; from here it makes no further report until seen
    // is raised.
    ASSERT_TRUE(kit_.pump([&] { return paced.reported > i; }));
    std::size_t before = status().shown.size();
    // The condition never holds, so this only serves the window for 5 ms. An update that was shown
    // on arrival, without waiting for the tick, would add to shown here.
    kit_.pump([] { return false; }, std::chrono::milliseconds(5));
    EXPECT_EQ(status().shown.size(), before) << "changed between ticks";
    win().tick();
    EXPECT_EQ(status().text(), cases[i].text);
    ASSERT_EQ(status().bar.has_value(), cases[i].bar.has_value());
    // The ASSERT above has made sure that both bars have a value or neither has, so both can be
    // read here.
    if (cases[i].bar) {
      EXPECT_NEAR(*status().bar, *cases[i].bar, 1e-9);
    }
    win().tick();  // nothing new: nothing shown again
    // Two ticks have passed since the count was taken, but only the first had something new. This
    // holds for the first step too, although its text was on the line already.
    EXPECT_EQ(status().shown.size(), before + 1);
    // Lets the run go on to the next step, so it has to come after all checks of this one.
    paced.seen = i + 1;
  }
  finish();
  EXPECT_FALSE(status().progress_shown);
  EXPECT_FALSE(win().ticking);
}

TEST_F(status_test, ManyUpdatesBetweenTwoTicksShowAsTheLatestOnly) {
  prepare();
  kit_.save_answers.push_back("/out/r.xlsx");
  std::atomic<bool> sent = false, looked = false;
  run_ = [&](const comparison_request& request, table_names&) {
    // Sends 10001 updates, from 0.0 to 1.0 in steps of 0.0001, with no tick between them.
    for (int k = 0; k <= 10000; ++k) request.on_progress({run_step::comparing, 1, 1, k / 1e4});
    sent = true;
    // Keeps the job alive until the tick has been checked; otherwise the outcome could replace the
    // progress text first.
    wait_for([&] { return looked.load(); });
    return saved_or(request, {});
  };
  start();
  ASSERT_TRUE(kit_.pump([&] { return sent.load(); }));
  std::size_t before = status().shown.size();
  win().tick();
  EXPECT_EQ(status().shown.size(), before + 1);
  EXPECT_EQ(status().text(), "ペア 1/1 を比較しています… 100%");
  looked = true;
  // The run refers to sent and looked, which are locals of this test, so the job has to end before
  // the test returns.
  finish();
}

// Makes one compared pair for each number in `flagged`, holding that many flagged rows. The
// skipped pairs are default entries, as only their number is used here.
comparison_outcome saved_with(std::vector<std::size_t> flagged, std::size_t skipped) {
  comparison_outcome out;
  out.kind = outcome_kind::saved;
  out.report_path = "/out/r.xlsx";
  for (std::size_t f : flagged) {
    out.compared.emplace_back();
    out.compared.back().counts.flagged = f;
  }
  out.skipped.resize(skipped);
  return out;
}

comparison_outcome cancelled() {
  comparison_outcome out;
  out.kind = outcome_kind::cancelled;
  return out;
}

// The failure kind is the same whatever the step. The status line still differs from step to step
// in the tests below, which shows that it goes by the step and the reason, not by the kind.
comparison_outcome failed_at(run_step step, std::string reason) {
  comparison_outcome out;
  out.kind = outcome_kind::failed;
  out.failed_step = step;
  out.reason = std::move(reason);
  out.failure = failure_kind::unreadable_source;
  return out;
}

// The record of a failed run, which the job's box and the log show, is the window's text for its
// kind; where the kind has none, the run's reason.
TEST(FailureRecord, EachKindHasTheWindowsText) {
  const struct {
    failure_kind kind;
    const char* reason;
    std::string record;
  } cases[] = {
      {failure_kind::unreadable_source, "not a zip archive",
       "e: 指定されたファイルを開けませんでした"},
      {failure_kind::unwritable_report, "No space left on device",
       "e: 指定されたファイルに保存できませんでした"},
      {failure_kind::report_too_large, "2000000 rows",
       "e: 比較結果がレポートに収まりませんでした（2000000 rows）"},
      {failure_kind::nothing_compared, "no pair could be compared", "e: no pair could be compared"},
      {failure_kind::out_of_memory, "not enough memory to compare pair 1 (a/b) while aligning rows",
       "e: not enough memory to compare pair 1 (a/b) while aligning rows"},
  };
  // The step is the same for every kind, so the differences between the records cannot come from
  // it.
  for (const auto& c : cases) {
    comparison_outcome out = failed_at(run_step::comparing, c.reason);
    out.failure = c.kind;
    EXPECT_EQ(status::failure_record(out), c.record);
  }
}

// The counts are sums over the pairs: 3 and 5 flagged rows in two pairs read as 2 pairs and 8
// rows. The long reason keeps its first 17 and last 17 characters; with 22 columns of Japanese
// text before them and the mark between, the line stays within 60. Its line break falls in the
// part that is cut out.
TEST_F(status_test, TheOutcomeShowsWithItsCountsOrItsReason) {
  std::string long_reason = "xl/worksheets/sheet1.xml: cell\n" + std::string(300, 'Z');
  struct {
    const char* name;
    comparison_outcome out;
    std::string text, link;
    bool box;
  } cases[] = {
      {"saved", saved_with({3, 5}, 0), "完了: 2 ペア比較、差異 8 行: ", "/out/r.xlsx", true},
      {"saved, one skipped", saved_with({0}, 1),
       "完了: 1 ペア比較、差異 0 行、除外 1 ペア: ", "/out/r.xlsx", true},
      {"L unreadable", failed_at(run_step::reading_left, "not a zip archive"),
       "L を開けませんでした: not a zip archive", "", true},
      {"R unreadable", failed_at(run_step::reading_right, "no worksheets"),
       "R を開けませんでした: no worksheets", "", true},
      {"too large", failed_at(run_step::comparing, "2000000 rows"),
       "比較できませんでした: 2000000 rows", "", true},
      {"not saved", failed_at(run_step::writing, "No space left on device"),
       "レポートを保存できませんでした: No space left on device", "", true},
      {"long reason", failed_at(run_step::reading_left, long_reason),
       "L を開けませんでした: xl/worksheets/she … " + std::string(17, 'Z'), "", true},
      {"cancelled", cancelled(), "中止しました。レポートは書き込んでいません", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Adds a pair only when the list has none; preparing before every case could pile up pairs.
    if (window().pairs().empty()) prepare();
    // Boxes add up over the jobs, so they are cleared to count those of this case alone.
    kit_.boxes.clear();
    kit_.save_answers = {"/out/r.xlsx"};
    submit([&](auto&, auto&) { return c.out; });
    EXPECT_EQ(status().text(), c.text);
    // The text and the link share one line, so the limit is on their widths together.
    EXPECT_LE(str_width(status().text() + status().link()), 60);
    EXPECT_EQ(status().link(), c.link);
    EXPECT_EQ(status().link_target(), c.link);
    // Saved and failed runs each bring up one box; a run the user cancelled brings up none.
    EXPECT_EQ(kit_.boxes.size(), c.box ? 1u : 0u);
    EXPECT_FALSE(status().progress_shown);
    expect_restored();
  }
}

TEST_F(status_test, TheLinesTooltipHoldsAllOfWhatTheLineShortened) {
  std::string reason = "/data/" + std::string(80, 'd') + "/L.xlsx: xl/workbook.xml\nno sheets";
  comparison_outcome saved = saved_with({1}, 0);
  saved.report_path = "/out/" + std::string(80, 'o') + "/report.xlsx";
  struct {
    const char* name;
    comparison_outcome out;
    std::string whole;
  } cases[] = {
      {"a long reason, on its lines", failed_at(run_step::reading_left, reason),
       "L を開けませんでした: " + reason},
      {"a long report path", saved, "完了: 1 ペア比較、差異 1 行: " + saved.report_path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (window().pairs().empty()) prepare();
    kit_.save_answers = {"/out/r.xlsx"};
    submit([&](auto&, auto&) { return c.out; });
    // Shows that the line really was shortened; without that, the tooltip would have nothing to
    // make up for.
    EXPECT_LT(str_width(status().text() + status().link()), str_width(c.whole));
    const std::string& tip = status().tooltip;
    EXPECT_EQ(tip.substr(0, c.whole.size()), c.whole);
    // The search starts behind the whole text, so the explanation has to follow it and not replace
    // it.
    EXPECT_NE(tip.find("いまの状況", c.whole.size()), std::string::npos) << "and what it is for";
  }
}

TEST_F(status_test, AnUnexpectedFailureInTheRunShowsItsText) {
  prepare();
  kit_.save_answers.push_back("/out/r.xlsx");
  // The return type is spelled out because a body that only throws would be taken to return void.
  submit([](auto&, auto&) -> comparison_outcome { throw std::runtime_error("sheet1: bad row"); });
  EXPECT_EQ(status().text(), "比較できませんでした: sheet1: bad row");
  EXPECT_FALSE(status().progress_shown);
  EXPECT_FALSE(win().ticking);

  // A long reason: the line and the box show its start and end, the tooltip all of it.
  const std::string reason = "sheet1: " + std::string(500, 'y') + " at the end";
  // Removes the first job's box, so that boxes[0] below belongs to the second.
  kit_.boxes.clear();
  kit_.save_answers.push_back("/out/r.xlsx");
  submit([&](auto&, auto&) -> comparison_outcome { throw std::runtime_error(reason); });
  EXPECT_TRUE(status().text().ends_with(" at the end")) << status().text();
  EXPECT_EQ(status().tooltip.find("比較できませんでした: " + reason), 0u);
  ASSERT_EQ(kit_.boxes.size(), 1u);
  const std::string& box = kit_.boxes[0].second;
  EXPECT_TRUE(box.starts_with("e: sheet1: yyy")) << box;
  // The comma after the reason's last words shows that the record goes on behind the shortened
  // reason.
  EXPECT_NE(box.find(" at the end, "), std::string::npos) << box;
  // The reason is 519 bytes long, so a box that held it whole could not be shorter.
  EXPECT_LT(box.size(), reason.size());
}

// The real comparison, on sheets of many more rows than the run checks for a stop at a time.
class cancel_test : public status_test {
 protected:
  // The base SetUp comes first because it makes dir_, where the books go. The two books differ in
  // one cell: rows[0] is the header, so rows[2500] is the row with id 2499.
  void SetUp() override {
    status_test::SetUp();
    sheet_rows rows = {{"id", "name"}};
    for (int i = 0; i < 5000; ++i) rows.push_back({std::to_string(i), "item " + std::to_string(i)});
    left_ = dir_ / "left.xlsx";
    right_ = dir_ / "right.xlsx";
    write_book(left_, {{"Sheet1", rows}});
    rows[2500][1] = "changed";
    write_book(right_, {{"Sheet1", rows}});
    prepare(left_.string(), right_.string());
    out_ = dir_ / "report.xlsx";
    // An older report at the target path lets the tests see whether a cancelled run touches it.
    std::ofstream(out_) << "the report of an earlier day";
  }
  // The real comparison, held at the first report of `step` until Cancel has been clicked.
  main_window::run_function held_at(run_step step) {
    return [this, step](const comparison_request& request, table_names& names) {
      comparison_request held = request;
      // Runs on the job thread inside compare_workbooks, which returns before `request` goes away,
      // so holding a reference to it is enough.
      held.on_progress = [this, step, &request](const progress& p) {
        // Passes the progress on before holding, so the window has an update waiting when Cancel
        // is clicked.
        request.on_progress(p);
        // Only the first report of the step is held; reached_ lets all later ones through.
        if (p.step != step || reached_) return;
        reached_ = true;
        wait_for([&] { return request.cancel.stop_requested(); });
      };
      return compare_workbooks(held, names);
    };
  }
  // Names of the files in the scratch folder, without the logs, which the job itself writes to.
  // They are sorted because a directory is listed in no fixed order.
  std::vector<fs::path> files() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() != ".log") out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path left_, right_, out_;
  std::atomic<bool> reached_ = false;
};

TEST_F(cancel_test, CancelStopsTheRunWritesNothingAndTheNextSubmitWorks) {
  for (run_step step : {run_step::comparing, run_step::writing}) {
    SCOPED_TRACE(static_cast<int>(step));
    // Left true from the first pass, this would let the second run through without a hold.
    reached_ = false;
    kit_.save_answers = {out_.string()};
    // Listed before the job starts, so a temporary file that the run left behind would show as a
    // difference.
    std::vector<fs::path> before = files();
    run_ = held_at(step);
    start();
    ASSERT_TRUE(kit_.pump([this] { return reached_.load(); }));
    btn("cancel").click();
    EXPECT_EQ(status().text(), "中止しています…");
    EXPECT_EQ(btn("cancel").get_state(), state::disabled);
    // The held step was reported before the click, so this tick has progress to show if the window
    // let it.
    win().tick();  // the progress that follows does not cover the line
    EXPECT_EQ(status().text(), "中止しています…");
    finish();

    EXPECT_EQ(status().text(), "中止しました。レポートは書き込んでいません");
    EXPECT_TRUE(kit_.boxes.empty());
    EXPECT_EQ(slurp(out_), "the report of an earlier day");
    EXPECT_EQ(files(), before) << "a file was left behind";
    EXPECT_FALSE(status().progress_shown);
    EXPECT_EQ(btn("cancel").get_state(), state::normal);
    expect_restored();
  }
  EXPECT_NE(log_text().find(", -, cancel asked\n"), std::string::npos) << log_text();
  EXPECT_NE(log_text().find(", -, comparison cancelled\n"), std::string::npos) << log_text();

  kit_.save_answers = {out_.string()};
  // With no run given, run_ is emptied and the fixture uses compare_workbooks directly, with no
  // hold.
  submit();
  EXPECT_EQ(status().text(), "完了: 1 ペア比較、差異 2 行: ");  // the old row and the new
  EXPECT_EQ(status().link_target(), out_.string());
  EXPECT_TRUE(xlsx_valid(out_));
  auto wb = read_xlsx(out_);
  EXPECT_EQ(wb->sheet(1).title(), "sh00");
}

TEST_F(cancel_test, TheReportLinkOpensTheReportWithTheDesktopsApplication) {
  kit_.save_answers = {out_.string()};
  submit();
  ASSERT_EQ(status().link_target(), out_.string());
  EXPECT_TRUE(xlsx_valid(out_));
  // The path is shortened from its head to fit the line; the target stays whole.
  std::string link = status().link();
  // The mark takes more than one byte in UTF-8, so its length is taken from the string and not
  // assumed to be 1.
  if (link.rfind("…", 0) == 0) link = link.substr(std::string("…").size());
  // What is left of the link has to be the exact end of the real path.
  EXPECT_EQ(out_.string().substr(out_.string().size() - link.size()), link);
  status().follow_link();
  EXPECT_EQ(kit_.opened, std::vector<std::string>{out_.string()});

  // Makes the fake desktop refuse. The line then names the failure but keeps the link target, so
  // the link can be followed again.
  kit_.opens = false;
  status().follow_link();
  EXPECT_EQ(status().text(), "既定のアプリで開けませんでした: ");
  EXPECT_EQ(status().link_target(), out_.string());
  EXPECT_NE(log_text().find(", e, report could not be opened, " + out_.string() + "\n"),
            std::string::npos)
      << log_text();
}

}  // namespace
}  // namespace rowlark::testing

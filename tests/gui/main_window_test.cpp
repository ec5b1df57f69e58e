/*
 * Checks the main window's controls and handlers over the fake toolkit, without a comparison job
 * except in the last test. The gui_test fixture builds a new window for each test; a test queues
 * the answers for the dialogs in kit_, works the fake controls by name, then reads back their
 * state, the tooltips or the log. An empty answer queue stands for a user who cancels. The icon
 * and resource tests also change the working directory, which belongs to the whole process, and
 * put it back themselves.
 */
#include "gui/main_window.h"

#include <unistd.h>

#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "tests/gui/gui_fixture.h"

namespace rowlark::testing {
namespace {

namespace fs = std::filesystem;
using tk::state;

// What one control should look like in the grid. The name decides its type: it is looked up among
// the text fields, then the buttons, and is otherwise taken for a dropdown.
struct layout_case {
  const char* name;
  int row, col, colspan, width_chars, padx;
  state initial;
};

TEST_F(gui_test, WindowHasEveryControlInItsCellWithItsWidthAndState) {
  EXPECT_EQ(win().title, "rowlark - v1.03");
  EXPECT_FALSE(win().resizable);
  EXPECT_FALSE(win().ran);  // the event loop waits for run()
  const layout_case cases[] = {
      {"left_path", 0, 0, 2, 40, 3, state::readonly},
      {"browse_left", 0, 2, 1, 0, 3, state::normal},
      {"threshold", 0, 3, 1, 4, 3, state::readonly},
      {"right_path", 1, 0, 2, 40, 3, state::readonly},
      {"browse_right", 1, 2, 1, 0, 3, state::normal},
      {"submit", 1, 3, 1, 0, 0, state::normal},
      {"left_sheets", 2, 0, 1, 12, 3, state::readonly},
      {"right_sheets", 2, 1, 1, 12, 3, state::readonly},
      {"target_columns", 2, 2, 1, 6, 3, state::normal},
      {"add_pair", 2, 3, 1, 4, 0, state::normal},
      {"pair_list", 3, 0, 3, 46, 3, state::readonly},
      {"delete_pair", 3, 3, 1, 4, 0, state::normal},
  };
  // Twelve rows in the table and two controls outside it make 14, so a control added to the window
  // without a row here fails the test.
  EXPECT_EQ(win().order.size(), std::size(cases) + 2);  // and the status line with its Cancel
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tk::control* ctl = nullptr;
    // A value that no row expects, so a width that was never read cannot pass.
    int width = -1;
    if (win().text_fields.count(c.name)) {
      ctl = &field(c.name);
      width = field(c.name).width_chars;
      EXPECT_EQ(field(c.name).text(), "");
    } else if (win().buttons.count(c.name)) {
      ctl = &btn(c.name);
      width = btn(c.name).width_chars;
    } else {
      // A name that is in none of the three maps makes at() throw, which fails the test.
      ctl = &list(c.name);
      width = list(c.name).width_chars;
      EXPECT_EQ(list(c.name).rows_shown, 8);
    }
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(width, c.width_chars);
    EXPECT_EQ(ctl->get_state(), c.initial);
    // The control is looked up again by its own type, because the cell is read from the fake
    // controls and not through the tk::control pointer.
    auto& cell = win().text_fields.count(c.name) ? field(c.name).cell
                 : win().buttons.count(c.name)   ? btn(c.name).cell
                                                 : list(c.name).cell;
    EXPECT_EQ(cell.row, c.row);
    EXPECT_EQ(cell.col, c.col);
    EXPECT_EQ(cell.colspan, c.colspan);
    EXPECT_EQ(cell.padx, c.padx);
    EXPECT_EQ(cell.pady, 3);
  }
  EXPECT_EQ(btn("browse_left").label, "Browse");
  EXPECT_EQ(btn("browse_right").label, "Browse");
  EXPECT_EQ(btn("submit").label, "Submit");
  EXPECT_EQ(btn("add_pair").label, "Add");
  EXPECT_EQ(btn("delete_pair").label, "Del");

  // The status line is a fifth row under the grid, spanning it; Cancel lives inside it.
  ASSERT_NE(win().status, nullptr);
  const tk::grid_cell& status = win().status->cell;
  // Compared as one value: row 4 is the fifth, counted from 0, and a span of 4 covers columns 0 to
  // 3.
  EXPECT_EQ(std::tuple(status.row, status.col, status.colspan, status.padx, status.pady),
            std::tuple(4, 0, 4, 3, 3));
  EXPECT_EQ(win().status->text(), "L と R のブックを Browse かドロップで選んでください");
  EXPECT_FALSE(win().status->progress_shown);
  EXPECT_EQ(btn("cancel").label, "Cancel");
  // Cancel has no grid cell of its own, which is why it is missing from the table above.
  EXPECT_FALSE(btn("cancel").placed);
}

TEST_F(gui_test, EveryControlSaysWhatItIsForAndTheTargetColumnsGiveTheirSyntax) {
  // A set keeps equal texts once, so its size matches the number of controls only when no two
  // share a tooltip. A single control with an empty one would still pass that count; the check for
  // "" catches it.
  std::set<std::string> tips;
  for (auto& [name, c] : win().text_fields) tips.insert(c->tooltip);
  for (auto& [name, c] : win().buttons) tips.insert(c->tooltip);
  for (auto& [name, c] : win().dropdowns) tips.insert(c->tooltip);
  tips.insert(win().status->tooltip);
  EXPECT_EQ(tips.size(), win().order.size()) << "a control without a tooltip of its own";
  EXPECT_FALSE(tips.count(""));
  EXPECT_NE(field("target_columns").tooltip.find("例: A:C/B"), std::string::npos);
}

// From 0.10 to 1.00 in steps of 0.05 makes 19 values; index 16 is 0.10 + 16 * 0.05 = 0.90. They
// are texts with two decimals, and tests pick them by that exact text.
TEST_F(gui_test, ThresholdListHoldsNineteenValuesWithOnePointZeroPreset) {
  std::vector<std::string> v = list("threshold").values();
  ASSERT_EQ(v.size(), 19u);
  EXPECT_EQ(v.front(), "0.10");
  EXPECT_EQ(v[1], "0.15");
  EXPECT_EQ(v[16], "0.90");
  EXPECT_EQ(v.back(), "1.00");
  EXPECT_EQ(list("threshold").text(), "1.00");
}

// Any choice in the list empties the field, but only 1.00 leaves it open for typing. What was
// typed before does not come back on the return to 1.00.
TEST_F(gui_test, ThresholdChoiceClearsAndDisablesTheTargetColumnField) {
  field("target_columns").type("A:C");
  list("threshold").pick("0.95");
  EXPECT_EQ(field("target_columns").text(), "");
  EXPECT_EQ(field("target_columns").get_state(), state::disabled);
  field("target_columns").type("X");  // a disabled field takes nothing
  EXPECT_EQ(field("target_columns").text(), "");

  list("threshold").pick("1.00");
  EXPECT_EQ(field("target_columns").get_state(), state::normal);
  EXPECT_EQ(field("target_columns").text(), "");

  field("target_columns").type("B");
  list("threshold").pick("1.00");  // the same value again still empties the field
  EXPECT_EQ(field("target_columns").text(), "");
  EXPECT_EQ(field("target_columns").get_state(), state::normal);
}

TEST_F(gui_test, BrowseListsTheSheetsOfAWorkbookAndFreezesThePath) {
  fs::path book = dir_ / "left book.xlsx";
  write_book(book, {{"一覧", {{"a"}}}, {"Sheet2", {}}, {"Sheet3", {}}});
  kit_.open_answers.push_back(book.string());
  btn("browse_left").click();
  EXPECT_EQ(field("left_path").text(), book.string());
  // The field starts out readonly and is disabled once a path has been put in.
  EXPECT_EQ(field("left_path").get_state(), state::disabled);
  EXPECT_EQ(list("left_sheets").values(), (std::vector<std::string>{"一覧", "Sheet2", "Sheet3"}));
  // The first sheet is selected without the user picking one.
  EXPECT_EQ(list("left_sheets").text(), "一覧");
  EXPECT_TRUE(list("right_sheets").values().empty());  // the other side is untouched
  EXPECT_EQ(field("right_path").text(), "");
}

TEST_F(gui_test, BrowseCancelledKeepsThePreviousPathAndSheets) {
  fs::path book = dir_ / "r.xlsx";
  write_book(book, {{"A", {}}, {"B", {}}});
  kit_.open_answers.push_back(book.string());
  btn("browse_right").click();
  // Picks the second sheet, so that a list filled anew, which selects the first, would be noticed.
  list("right_sheets").pick("B");
  btn("browse_right").click();  // no answer queued: the user cancels
  EXPECT_EQ(field("right_path").text(), book.string());
  EXPECT_EQ(list("right_sheets").values(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(list("right_sheets").text(), "B");
}

TEST_F(gui_test, BrowseOfAFileThatIsNoWorkbookEmptiesTheSheetListAndLogsIt) {
  fs::path book = dir_ / "l.xlsx";
  write_book(book, {{"A", {}}});
  fs::path junk = dir_ / "notes.txt";
  std::ofstream(junk) << "not a workbook";
  // A real workbook comes first, so that there are sheets in the list for the second file to clear
  // away.
  kit_.open_answers = {book.string(), junk.string()};
  btn("browse_left").click();
  btn("browse_left").click();
  // The path of the unusable file is shown all the same; only its sheets are missing.
  EXPECT_EQ(field("left_path").text(), junk.string());
  EXPECT_EQ(field("left_path").get_state(), state::disabled);
  EXPECT_TRUE(list("left_sheets").values().empty());
  EXPECT_EQ(list("left_sheets").text(), "");
  EXPECT_NE(log_text().find(", e, 指定されたファイル（" + junk.string() + "）が開けませんでした\n"),
            std::string::npos)
      << log_text();
}

TEST_F(gui_test, IconIsFoundAsAResourceAndAnUnusableOneIsLoggedOnce) {
  // Counts the records in the log as it stands at each call, moving on one character after each
  // hit.
  auto icon_records = [&] {
    std::string log = log_text();
    std::size_t n = 0;
    for (auto at = log.find("icon could not"); at != std::string::npos;
         at = log.find("icon could not", at + 1))
      ++n;
    return n;
  };
  // The checks below are made against this count and not against zero.
  std::size_t before = icon_records();  // the fixture's own window may have logged one

  fs::path here = fs::current_path();
  // The window looks for its icon while it is being built, so the working directory has to be
  // changed before that.
  fs::current_path(source_dir() / "resources");  // found here, or beside the executable
  fake_toolkit good;
  main_window good_window(good);
  // Asked for while the working directory is still the resources folder, as the answer can depend
  // on it.
  fs::path expected = resource_path("icon.ico");
  fs::current_path(here);
  EXPECT_EQ(good.win->icon_asked, expected.string());
  EXPECT_TRUE(good.win->has_icon) << good.win->icon_asked;
  EXPECT_EQ(icon_records(), before);

  fake_toolkit bad;
  // Set before the window is built; afterwards the icon would already have been accepted.
  bad.refuse_icon = true;
  main_window bad_window(bad);
  EXPECT_FALSE(bad.win->has_icon);
  EXPECT_EQ(bad.win->title, "rowlark - v1.03");  // the window is built all the same
  EXPECT_EQ(icon_records(), before + 1);
  std::string record = ", e, icon could not be used, " + bad.win->icon_asked + "\n";
  EXPECT_NE(log_text().find(record), std::string::npos) << log_text();
}

TEST(ResourcePath, BesideTheExecutableFirstThenTheWorkingDirectory) {
#ifdef _WIN32
  GTEST_SKIP() << "finds the executable through /proc/self/exe";
#endif
  fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  // The process id keeps test processes that run at the same time from using the same file beside
  // the executable.
  std::string name = "resource_probe_" + std::to_string(getpid()) + ".txt";
  fs::path cwd = scratch_dir();
  fs::path here = fs::current_path();
  fs::current_path(cwd);
  // Neither place has the file yet: the answer is then the path in the working directory, whether
  // or not a file is there.
  EXPECT_EQ(resource_path(name), cwd / name);
  // The unnamed stream is closed at the end of this statement, so the file exists when the next
  // line looks for it.
  std::ofstream(exe_dir / name) << "x";
  EXPECT_EQ(resource_path(name), exe_dir / name);
  // The executable's folder is no scratch folder, so the probe is taken away by hand.
  fs::remove(exe_dir / name);
  fs::current_path(here);
}

TEST_F(gui_test, RunShowsTheWindowAndRunsTheEventLoop) {
  window().run();
  EXPECT_TRUE(win().ran);
}

using gui_death_test = gui_test;

TEST_F(gui_death_test, ClosingTheWindowEndsTheProcessAtOnceEvenDuringAJob) {
  // In this style the child process starts the test program afresh and does not just fork from a
  // process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child, so the job it starts does not touch the parent's window. Serving
  // the window for 200 ms gives the job time to enter its endless run before the close handler is
  // called. The process then has to end with code 0, although that run never returns.
  EXPECT_EXIT(
      {
        choose_sheets("S", "S");
        set_paths("/l.xlsx", "/r.xlsx");
        btn("add_pair").click();
        kit_.save_answers.push_back("/out.xlsx");
        // A run that never returns: the job thread must not hold the process.
        run_ = [](auto&, auto&) -> comparison_outcome {
          for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        };
        window().on_submit();
        kit_.pump([] { return false; }, std::chrono::milliseconds(200));
        win().close_handler();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rowlark::testing

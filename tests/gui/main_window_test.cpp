#include "gui/main_window.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/gui/gui_fixture.h"

namespace rowlark::testing {
namespace {

namespace fs = std::filesystem;
using tk::state;

struct layout_case {
  const char* name;
  int row, col, colspan, width_chars, padx;
  state initial;
};

TEST_F(gui_test, WindowHasEveryControlInItsCellWithItsWidthAndState) {
  EXPECT_EQ(win().title, "rowlark - v1.03");
  EXPECT_FALSE(win().resizable);
  EXPECT_FALSE(win().ran);  // create_main_window leaves the event loop to the caller
  const layout_case cases[] = {
      {"entry1", 0, 0, 2, 40, 3, state::readonly},  {"button1", 0, 2, 1, 0, 3, state::normal},
      {"dropdown", 0, 3, 1, 4, 3, state::readonly}, {"entry2", 1, 0, 2, 40, 3, state::readonly},
      {"button2", 1, 2, 1, 0, 3, state::normal},    {"button", 1, 3, 1, 0, 0, state::normal},
      {"dp1", 2, 0, 1, 12, 3, state::readonly},     {"dp2", 2, 1, 1, 12, 3, state::readonly},
      {"entry3", 2, 2, 1, 6, 3, state::normal},     {"button3", 2, 3, 1, 4, 0, state::normal},
      {"dp3", 3, 0, 3, 46, 3, state::readonly},     {"button4", 3, 3, 1, 4, 0, state::normal},
  };
  EXPECT_EQ(win().order.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tk::control* ctl = nullptr;
    int width = -1;
    if (win().text_fields.count(c.name)) {
      ctl = &field(c.name);
      width = field(c.name).width_chars;
      EXPECT_EQ(field(c.name).text(), "");
    } else if (win().buttons.count(c.name)) {
      ctl = &btn(c.name);
      width = btn(c.name).width_chars;
    } else {
      ctl = &list(c.name);
      width = list(c.name).width_chars;
      EXPECT_EQ(list(c.name).rows_shown, 8);
    }
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(width, c.width_chars);
    EXPECT_EQ(ctl->get_state(), c.initial);
    auto& cell = win().text_fields.count(c.name) ? field(c.name).cell
                 : win().buttons.count(c.name)   ? btn(c.name).cell
                                                 : list(c.name).cell;
    EXPECT_EQ(cell.row, c.row);
    EXPECT_EQ(cell.col, c.col);
    EXPECT_EQ(cell.colspan, c.colspan);
    EXPECT_EQ(cell.padx, c.padx);
    EXPECT_EQ(cell.pady, 3);
  }
  EXPECT_EQ(btn("button1").label, "Browse");
  EXPECT_EQ(btn("button2").label, "Browse");
  EXPECT_EQ(btn("button").label, "Submit");
  EXPECT_EQ(btn("button3").label, "Add");
  EXPECT_EQ(btn("button4").label, "Del");
}

TEST_F(gui_test, ThresholdListHoldsNineteenValuesWithOnePointZeroPreset) {
  std::vector<std::string> v = list("dropdown").values();
  ASSERT_EQ(v.size(), 19u);
  EXPECT_EQ(v.front(), "0.10");
  EXPECT_EQ(v[1], "0.15");
  EXPECT_EQ(v[16], "0.90");
  EXPECT_EQ(v.back(), "1.00");
  EXPECT_EQ(list("dropdown").text(), "1.00");
}

TEST_F(gui_test, ThresholdChoiceClearsAndDisablesTheTargetColumnField) {
  field("entry3").type("A:C");
  list("dropdown").pick("0.95");
  EXPECT_EQ(field("entry3").text(), "");
  EXPECT_EQ(field("entry3").get_state(), state::disabled);
  field("entry3").type("X");  // a disabled field takes nothing
  EXPECT_EQ(field("entry3").text(), "");

  list("dropdown").pick("1.00");
  EXPECT_EQ(field("entry3").get_state(), state::normal);
  EXPECT_EQ(field("entry3").text(), "");

  field("entry3").type("B");
  list("dropdown").pick("1.00");  // the same value again still empties the field
  EXPECT_EQ(field("entry3").text(), "");
  EXPECT_EQ(field("entry3").get_state(), state::normal);
}

TEST_F(gui_test, BrowseListsTheSheetsOfAWorkbookAndFreezesThePath) {
  fs::path book = dir_ / "left book.xlsx";
  write_book(book, {{"一覧", {{"a"}}}, {"Sheet2", {}}, {"Sheet3", {}}});
  kit_.open_answers.push_back(book.string());
  btn("button1").click();
  EXPECT_EQ(field("entry1").text(), book.string());
  EXPECT_EQ(field("entry1").get_state(), state::disabled);
  EXPECT_EQ(list("dp1").values(), (std::vector<std::string>{"一覧", "Sheet2", "Sheet3"}));
  EXPECT_EQ(list("dp1").text(), "一覧");
  EXPECT_TRUE(list("dp2").values().empty());  // the other side is untouched
  EXPECT_EQ(field("entry2").text(), "");
}

TEST_F(gui_test, BrowseCancelledKeepsThePreviousPathAndSheets) {
  fs::path book = dir_ / "r.xlsx";
  write_book(book, {{"A", {}}, {"B", {}}});
  kit_.open_answers.push_back(book.string());
  btn("button2").click();
  list("dp2").pick("B");
  btn("button2").click();  // no answer queued: the user cancels
  EXPECT_EQ(field("entry2").text(), book.string());
  EXPECT_EQ(list("dp2").values(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(list("dp2").text(), "B");
}

TEST_F(gui_test, BrowseOfAFileThatIsNoWorkbookEmptiesTheSheetListAndLogsIt) {
  fs::path book = dir_ / "l.xlsx";
  write_book(book, {{"A", {}}});
  fs::path junk = dir_ / "notes.txt";
  std::ofstream(junk) << "not a workbook";
  kit_.open_answers = {book.string(), junk.string()};
  btn("button1").click();
  btn("button1").click();
  EXPECT_EQ(field("entry1").text(), junk.string());
  EXPECT_EQ(field("entry1").get_state(), state::disabled);
  EXPECT_TRUE(list("dp1").values().empty());
  EXPECT_EQ(list("dp1").text(), "");
  EXPECT_NE(log_text().find(", e, 指定されたファイル（" + junk.string() + "）が開けませんでした\n"),
            std::string::npos)
      << log_text();
}

TEST_F(gui_test, IconIsFoundAsAResourceAndAnUnusableOneIsLoggedOnce) {
  auto icon_records = [&] {
    std::string log = log_text();
    std::size_t n = 0;
    for (auto at = log.find("icon could not"); at != std::string::npos;
         at = log.find("icon could not", at + 1))
      ++n;
    return n;
  };
  std::size_t before = icon_records();  // the fixture's own window may have logged one

  fs::path here = fs::current_path();
  fs::current_path(source_dir() / "resources");  // found here, or beside the executable
  fake_toolkit good;
  create_main_window(good);
  fs::path expected = get_resource_path("icon.ico");
  fs::current_path(here);
  EXPECT_EQ(good.win->icon_asked, expected.string());
  EXPECT_TRUE(good.win->has_icon) << good.win->icon_asked;
  EXPECT_EQ(icon_records(), before);

  fake_toolkit bad;
  bad.refuse_icon = true;
  create_main_window(bad);
  EXPECT_FALSE(bad.win->has_icon);
  EXPECT_EQ(bad.win->title, "rowlark - v1.03");  // the window is built all the same
  EXPECT_EQ(icon_records(), before + 1);
  std::string record = ", e, icon could not be used, " + bad.win->icon_asked + "\n";
  EXPECT_NE(log_text().find(record), std::string::npos) << log_text();
}

TEST(resource_path, BesideTheExecutableFirstThenTheWorkingDirectory) {
  fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  std::string name = "resource_probe_" + std::to_string(getpid()) + ".txt";
  fs::path cwd = scratch_dir();
  fs::path here = fs::current_path();
  fs::current_path(cwd);
  EXPECT_EQ(get_resource_path(name), cwd / name);
  std::ofstream(exe_dir / name) << "x";
  EXPECT_EQ(get_resource_path(name), exe_dir / name);
  fs::remove(exe_dir / name);
  fs::current_path(here);
}

TEST_F(gui_test, BuildMainWindowRunsTheEventLoop) {
  fake_toolkit other;
  build_main_window(other);
  EXPECT_TRUE(other.win->ran);
  ui = {};
  create_main_window(kit_);
}

using gui_death_test = gui_test;

TEST_F(gui_death_test, ClosingTheWindowEndsTheProcessAtOnceEvenDuringAJob) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        choose_sheets("S", "S");
        set_paths("/l.xlsx", "/r.xlsx");
        btn("button3").click();
        kit_.save_answers.push_back("/out.xlsx");
        // A run that never returns: the job thread must not hold the process.
        on_button_click([](auto&, auto&, auto&) -> std::string {
          for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        });
        kit_.pump([] { return false; }, std::chrono::milliseconds(200));
        win().close_handler();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rowlark::testing

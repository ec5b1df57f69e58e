// Choosing a side's workbook by its open dialog or by a drop, and what the status line says.
#include <gtest/gtest.h>

#include "gui/display_width.h"
#include "gui/main_window.h"
#include "tests/gui/gui_fixture.h"

namespace rowlark::testing {
namespace {

namespace fs = std::filesystem;
using tk::state;

struct side_names {
  const char* name;  // as the status line says it
  const char *path, *browse, *sheets, *other_sheets;
};

const side_names sides[] = {
    {"L", "left_path", "browse_left", "left_sheets", "right_sheets"},
    {"R", "right_path", "browse_right", "right_sheets", "left_sheets"},
};

class file_choice_test : public gui_test {
 protected:
  void SetUp() override {
    gui_test::SetUp();
    book_ = dir_ / "三枚のシート.xlsx";
    write_book(book_, {{"一覧", {{"a"}}}, {"Sheet2", {}}, {"Sheet3", {}}});
    junk_ = dir_ / "notes.txt";
    std::ofstream(junk_) << "not a workbook";
  }
  std::string status() { return win().status->text(); }
  void drop_on(const std::string& target, const tk::dropped& d) {
    if (win().text_fields.count(target))
      field(target).drop(d);
    else
      btn(target).drop(d);
  }

  fs::path book_, junk_;
};

TEST_F(file_choice_test, BrowseSaysHowManySheetsItFoundOrWhyTheFileDidNotOpen) {
  for (const side_names& s : sides) {
    SCOPED_TRACE(s.name);
    kit_.open_answers = {book_.string()};
    btn(s.browse).click();
    EXPECT_EQ(status(), std::string(s.name) + ": 3 シートを読み込みました");

    kit_.open_answers = {junk_.string()};
    btn(s.browse).click();
    std::string prefix = std::string(s.name) + " を開けませんでした: ";
    EXPECT_EQ(status().substr(0, prefix.size()), prefix);
    EXPECT_GT(status().size(), prefix.size() + 3) << "no reason given";
    EXPECT_LE(str_width(status()), 60);
    EXPECT_EQ(field(s.path).text(), junk_.string());  // path and list as before
    EXPECT_TRUE(list(s.sheets).values().empty());

    btn(s.browse).click();  // cancelled: the line keeps what it said
    EXPECT_EQ(status().substr(0, prefix.size()), prefix);
  }
}

TEST_F(file_choice_test, AFileDroppedOnAPathFieldOrBrowseIsTakenAsIfChosen) {
  for (const side_names& s : sides) {
    for (const char* target : {s.path, s.browse}) {
      SCOPED_TRACE(std::string(s.name) + " " + target);
      kit_.events.clear();
      drop_on(target, {{book_.string()}, false});
      EXPECT_EQ(field(s.path).text(), book_.string());
      EXPECT_EQ(field(s.path).get_state(), state::disabled);
      EXPECT_EQ(list(s.sheets).values(), (std::vector<std::string>{"一覧", "Sheet2", "Sheet3"}));
      EXPECT_EQ(list(s.sheets).text(), "一覧");
      EXPECT_TRUE(list(s.other_sheets).values().empty());
      EXPECT_EQ(status(), std::string(s.name) + ": 3 シートを読み込みました");
      EXPECT_EQ(std::count(kit_.events.begin(), kit_.events.end(), "open_dialog"), 0);
    }
    list(s.sheets).set_values({});
  }
}

TEST_F(file_choice_test, ADropOfAnythingButOneFileIsRefusedAndChangesNothing) {
  struct {
    const char* name;
    tk::dropped d;
  } cases[] = {
      {"two files", {{"/a.xlsx", "/b.xlsx"}, false}},
      {"a file and more", {{"/a.xlsx"}, true}},
      {"no file", {{}, true}},
  };
  kit_.open_answers = {book_.string()};
  btn("browse_left").click();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field("left_path").drop(c.d);
    EXPECT_EQ(status(), "ファイルを 1 つだけドロップしてください");
    EXPECT_EQ(field("left_path").text(), book_.string());
    EXPECT_EQ(list("left_sheets").values().size(), 3u);
  }
}

TEST_F(file_choice_test, WhilePairsExistADropLeavesTheFilesAsTheyAre) {
  for (const side_names& s : sides) {
    kit_.open_answers = {book_.string()};
    btn(s.browse).click();
  }
  btn("add_pair").click();
  for (const side_names& s : sides) {
    SCOPED_TRACE(s.name);
    btn(s.browse).drop({{junk_.string()}, false});
    EXPECT_EQ(status(), std::string("ペアがあるあいだは ") + s.name +
                            " のファイルを変えられません（Del で全ペアを削除）");
    EXPECT_EQ(field(s.path).text(), book_.string());
    EXPECT_EQ(list(s.sheets).values().size(), 3u);
  }
  btn("delete_pair").click();
  field("right_path").drop({{junk_.string()}, false});
  EXPECT_EQ(field("right_path").text(), junk_.string());
}

}  // namespace
}  // namespace rowlark::testing

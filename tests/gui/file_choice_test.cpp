// Choosing a side's workbook by its open dialog or by a drop, and what the status line says.
#include <gtest/gtest.h>

#include <cstring>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
// A FIFO would hold the window until something wrote to it; a device or a socket is no workbook.
// Each is told as what it is, at once, by Browse and by a drop alike.
TEST_F(file_choice_test, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  const fs::path fifo = dir_ / "pipe.xlsx", socket_path = dir_ / "sock.xlsx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof addr.sun_path) << "a socket's path is short";
  std::strcpy(addr.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::pair<std::string, std::string> refused[] = {
      {fifo.string(), "it is a FIFO, not a regular file"},
      {"/dev/null", "it is a character device, not a regular file"},
      {socket_path.string(), "it is a socket, not a regular file"},
  };
  for (const auto& [path, reason] : refused) {
    SCOPED_TRACE(path);
    kit_.open_answers = {path};
    btn("browse_left").click();
    EXPECT_EQ(status().rfind("L を開けませんでした: ", 0), 0u) << status();
    EXPECT_NE(win().status->tooltip.find(reason), std::string::npos) << win().status->tooltip;
    drop_on("right_path", tk::dropped{{path}});
    EXPECT_NE(win().status->tooltip.find(reason), std::string::npos) << win().status->tooltip;
    EXPECT_TRUE(list("left_sheets").values().empty());
  }
  ::close(sock);
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}
#endif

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

TEST_F(file_choice_test, TwoFilesDroppedAnywhereAreLAndRInTheOrderGiven) {
  fs::path other = dir_ / "other.xlsx";
  write_book(other, {{"A", {}}, {"B", {}}});
  for (const char* target : {"left_path", "browse_left", "right_path", "browse_right"}) {
    SCOPED_TRACE(target);
    drop_on(target, {{book_.string(), other.string()}, false});
    EXPECT_EQ(field("left_path").text(), book_.string());
    EXPECT_EQ(field("right_path").text(), other.string());
    EXPECT_EQ(list("left_sheets").values(), (std::vector<std::string>{"一覧", "Sheet2", "Sheet3"}));
    EXPECT_EQ(list("right_sheets").text(), "A");
    EXPECT_EQ(status(), "L: 3 シート、R: 2 シートを読み込みました");
  }
  // A side that does not open is what the line tells, whichever it is; the other side is taken.
  drop_on("right_path", {{junk_.string(), other.string()}, false});
  EXPECT_EQ(status().rfind("L を開けませんでした: ", 0), 0u) << status();
  EXPECT_EQ(list("right_sheets").values().size(), 2u);
  drop_on("left_path", {{book_.string(), junk_.string()}, false});
  EXPECT_EQ(status().rfind("R を開けませんでした: ", 0), 0u) << status();
  EXPECT_EQ(list("left_sheets").values().size(), 3u);
  EXPECT_TRUE(list("right_sheets").values().empty());
}

TEST_F(file_choice_test, ADropOfMoreThanTwoFilesOrOfAnythingButFilesIsRefusedAndChangesNothing) {
  struct {
    const char* name;
    tk::dropped d;
  } cases[] = {
      {"three files", {{"/a.xlsx", "/b.xlsx", "/c.xlsx"}, false}},
      {"a file and more", {{"/a.xlsx"}, true}},
      {"two files and more", {{"/a.xlsx", "/b.xlsx"}, true}},
      {"no file", {{}, true}},
  };
  kit_.open_answers = {book_.string(), book_.string()};
  btn("browse_left").click();
  btn("browse_right").click();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field("left_path").drop(c.d);
    EXPECT_EQ(status(), "ドロップは 1 ファイル（この側）か 2 ファイル（L と R）です");
    EXPECT_LE(str_width(status()), 60);
    for (const char* n : {"left_path", "right_path"}) EXPECT_EQ(field(n).text(), book_.string());
    for (const char* n : {"left_sheets", "right_sheets"}) EXPECT_EQ(list(n).values().size(), 3u);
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
  field("right_path").drop({{junk_.string(), junk_.string()}, false});
  EXPECT_EQ(status(), "ペアがあるあいだは L と R のファイルを変えられません（Del で全ペアを削除）");
  for (const char* n : {"left_path", "right_path"}) EXPECT_EQ(field(n).text(), book_.string());

  btn("delete_pair").click();
  field("right_path").drop({{junk_.string()}, false});
  EXPECT_EQ(field("right_path").text(), junk_.string());
}

TEST_F(file_choice_test, FilesTheProgramStartsWithAreChosenAsIfBrowsed) {
  fs::path other = dir_ / "other.xlsx";
  write_book(other, {{"A", {}}});
  fs::path here = fs::current_path();
  fs::current_path(dir_);
  window().choose_files({"other.xlsx"});  // relative: from the current folder
  fs::current_path(here);
  EXPECT_EQ(field("left_path").text(), other.string());
  EXPECT_EQ(field("left_path").get_state(), state::disabled);
  EXPECT_EQ(list("left_sheets").text(), "A");
  EXPECT_TRUE(field("right_path").text().empty());
  EXPECT_EQ(status(), "L: 1 シートを読み込みました");

  window().choose_files({book_.string(), other.string()});
  EXPECT_EQ(field("left_path").text(), book_.string());
  EXPECT_EQ(field("right_path").text(), other.string());
  EXPECT_EQ(list("right_sheets").values(), std::vector<std::string>{"A"});
  EXPECT_EQ(status(), "L: 3 シート、R: 1 シートを読み込みました");

  window().choose_files({other.string(), book_.string(), junk_.string(), "/x.xlsx", "/y.xlsx"});
  EXPECT_EQ(field("left_path").text(), other.string());
  EXPECT_EQ(field("right_path").text(), book_.string());
  EXPECT_EQ(status(), "残りの 3 ファイルは開いていません（L と R は最初の 2 つ）");
  EXPECT_LE(str_width(status()), 60);
  EXPECT_EQ(std::count(kit_.events.begin(), kit_.events.end(), "open_dialog"), 0);
}

}  // namespace
}  // namespace rowlark::testing

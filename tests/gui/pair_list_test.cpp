#include "gui/main_window.h"

#include <gtest/gtest.h>

#include "gui/display_width.h"
#include "gui/status_texts.h"
#include "tests/gui/gui_fixture.h"

namespace rowlark::testing {
namespace {

using tk::state;
using lines = std::vector<std::string>;

TEST_F(gui_test, AddNeedsASheetOnBothSides) {
  ui().left_sheets->set_values({"L"});
  ui().left_sheets->select(0);
  btn("add_pair").click();  // no R sheet
  ui().left_sheets->set_values({});
  ui().right_sheets->set_values({"R"});
  ui().right_sheets->select(0);
  btn("add_pair").click();  // no L sheet
  EXPECT_TRUE(window().pairs().empty());
  EXPECT_TRUE(list("pair_list").values().empty());
  EXPECT_EQ(btn("browse_left").get_state(), state::normal);
}

TEST_F(gui_test, AnAddThatDoesNothingSaysWhyAndOneThatAddsCountsThePairs) {
  btn("add_pair").click();
  EXPECT_EQ(win().status->text(), "L と R のシートを選んでから Add してください");
  choose_sheets("L", "R");
  for (int i = 0; i < 32; ++i) btn("add_pair").click();
  EXPECT_EQ(win().status->text(), "ペア 32 個（最大 32）");
  btn("add_pair").click();
  EXPECT_EQ(win().status->text(), "ペアは 32 個までです");
  btn("delete_pair").click();
  EXPECT_EQ(win().status->text(), "ペア 31 個（最大 32）");
}

TEST_F(gui_test, AddStoresThePairAsReadAndFreezesTheFileChoice) {
  choose_sheets("Sheet1", "Sheet1");
  field("target_columns").type("A:C/B");
  btn("add_pair").click();
  ASSERT_EQ(window().pairs().size(), 1u);
  EXPECT_EQ(window().pairs()[0].left_sheet, "Sheet1");
  EXPECT_EQ(window().pairs()[0].threshold.text(), "1.00");
  EXPECT_EQ(window().pairs()[0].target_columns, "A:C/B");
  EXPECT_EQ(list("pair_list").values(), lines{"[00]::Sheet1::Sheet1::1.00::A:C/"});
  EXPECT_EQ(list("pair_list").text(), "[00]::Sheet1::Sheet1::1.00::A:C/");
  EXPECT_EQ(btn("browse_left").get_state(), state::disabled);
  EXPECT_EQ(btn("browse_right").get_state(), state::disabled);
  // Nothing else moves, so a second Add stores the same pair again; a bad text is kept as is.
  field("target_columns").type("-C");
  btn("add_pair").click();
  EXPECT_EQ(window().pairs()[1].target_columns, "A:C/B-C");
  EXPECT_EQ(field("target_columns").text(), "A:C/B-C");
  EXPECT_EQ(list("left_sheets").text(), "Sheet1");
  EXPECT_EQ(list("pair_list").text(), "[00]::Sheet1::Sheet1::1.00::A:C/");
}

TEST_F(gui_test, AddWithAThresholdBelowOneStoresAnEmptyTargetColumnText) {
  choose_sheets("a", "b");
  field("target_columns").type("A");
  list("threshold").pick("0.85");
  btn("add_pair").click();
  EXPECT_EQ(list("pair_list").values(), lines{"[00]::a::b::0.85::"});
}

TEST_F(gui_test, TheThirtyThirdAddDoesNothing) {
  choose_sheets("L", "R");
  for (int i = 0; i < 33; ++i) btn("add_pair").click();
  EXPECT_EQ(window().pairs().size(), 32u);
  lines v = list("pair_list").values();
  ASSERT_EQ(v.size(), 32u);
  EXPECT_EQ(v.back(), "[31]::L::R::1.00::");
}

TEST_F(gui_test, DelRemovesTheChosenPairAndRenumbersTheRest) {
  for (const char* s : {"a", "b", "c"}) {
    choose_sheets(s, s);
    btn("add_pair").click();
  }
  list("pair_list").pick("[01]::b::b::1.00::");
  btn("delete_pair").click();
  EXPECT_EQ(list("pair_list").values(), (lines{"[00]::a::a::1.00::", "[01]::c::c::1.00::"}));
  EXPECT_EQ(window().pairs()[1].left_sheet, "c");
  EXPECT_EQ(list("pair_list").text(), "[00]::a::a::1.00::");
  EXPECT_EQ(btn("browse_left").get_state(), state::disabled);
}

TEST_F(gui_test, DelRightAfterAddRemovesTheFirstPair) {
  choose_sheets("first", "first");
  btn("add_pair").click();
  choose_sheets("second", "second");
  btn("add_pair").click();
  btn("delete_pair").click();
  EXPECT_EQ(list("pair_list").values(), lines{"[00]::second::second::1.00::"});
}

TEST_F(gui_test, DelOfTheLastPairReleasesTheFileChoiceAndAnEmptyListStaysEmpty) {
  choose_sheets("a", "a");
  btn("add_pair").click();
  btn("delete_pair").click();
  EXPECT_TRUE(window().pairs().empty());
  EXPECT_TRUE(list("pair_list").values().empty());
  EXPECT_EQ(list("pair_list").text(), "");
  EXPECT_EQ(btn("browse_left").get_state(), state::normal);
  EXPECT_EQ(btn("browse_right").get_state(), state::normal);
  btn("delete_pair").click();
  EXPECT_TRUE(list("pair_list").values().empty());
  EXPECT_EQ(list("pair_list").text(), "");
}

TEST_F(gui_test, DisplayLinesShortenLongNames) {
  choose_sheets("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIあいうえおX");
  btn("add_pair").click();
  EXPECT_EQ(list("pair_list").values(),
            lines{"[00]::ABCDEFGHIJKLMNOPQR::ABCDEFGHI ..略.. X::1.00::"});
}

struct width_case {
  const char* text;
  int limit;
  const char* shrunk;
};

TEST(display_width, ShrinkTextCutsOrElidesToTheLimit) {
  const width_case cases[] = {
      {"Sheet1", 18, "Sheet1"},
      {"ABCDEFGHIJKLMNOPQR", 18, "ABCDEFGHIJKLMNOPQR"},  // exactly the limit
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 18, "ABCDEFGHIJKLMNOPQR"},
      {"あいうえおかきくけこさしすせそ", 18, "あいうえおかきくけ"},
      {"ABCDEFGHIあいうえおX", 18, "ABCDEFGHI ..略.. X"},
      {"ABCDEFGHIあいうえおかき", 18, "ABCDEFGHI ..略.. "},
      {"A,C:E", 4, "A,C:"},
      {"あいう", 4, "あい"},
      {"Aあい", 4, "Aあ"},
      {"", 4, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shrink_text(c.text, c.limit), c.shrunk) << c.text;
}

TEST(display_width, StatusTextsShortenInTheirMiddleAndPathsAtTheirHead) {
  struct {
    const char* text;
    int width;
    const char *middle, *path;
  } cases[] = {
      {"abcdef", 6, "abcdef", "abcdef"},  // fits exactly
      {"abcdefg", 6, "a … g", "…defg"},
      {"abcdefgh", 7, "ab … h", "…defgh"},               // an odd room: the head takes the more
      {"あいうえおかき", 10, "あ … かき", "…えおかき"},  // the tail takes what the head cannot
      {"/data/報告.xlsx", 9, "/da … sx", "…告.xlsx"},
      {"ab cdefg hi", 10, "ab … hi", "…cdefg hi"},  // no doubled space at a cut
      {"abc", 1, "…", "…"},                         // no room even for the mark: the mark alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(status::shorten_middle(c.text, c.width), c.middle);
    EXPECT_EQ(status::shorten_path(c.text, c.width), c.path);
  }
}

TEST(display_width, WideFullwidthAndAmbiguousCharactersCountTwo) {
  struct {
    char32_t c;
    int width;
  } cases[] = {
      {U'A', 1},      {U'ｱ', 1},               // halfwidth katakana
      {U'あ', 2},     {U'漢', 2}, {U'Ａ', 2},  // fullwidth A
      {U'○', 2},      {U'α', 2},  {U'①', 2},   // ambiguous
      {U'\u00E9', 2},                          // ambiguous too, though Latin
      {U'\u00E2', 1}, {U'😀', 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(char_width(c.c), c.width) << std::hex << static_cast<unsigned>(c.c);
  EXPECT_EQ(str_width("Aあ○ｱ"), 6);
  // The cut stops at the first character that overflows, even if a later one would fit.
  EXPECT_EQ(trim_to_width("ABあC", 3), "AB");
  EXPECT_EQ(trim_to_width("ABC", 0), "");
}

}  // namespace
}  // namespace rowlark::testing

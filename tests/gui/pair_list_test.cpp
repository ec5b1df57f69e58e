#include "gui/pair_list.h"

#include <gtest/gtest.h>

#include "gui/display_width.h"
#include "tests/gui/gui_fixture.h"

namespace rowlark::testing {
namespace {

using tk::state;
using lines = std::vector<std::string>;

TEST_F(gui_test, AddNeedsASheetOnBothSides) {
  ui.dp1->set_values({"L"});
  ui.dp1->select(0);
  btn("button3").click();  // no R sheet
  ui.dp1->set_values({});
  ui.dp2->set_values({"R"});
  ui.dp2->select(0);
  btn("button3").click();  // no L sheet
  EXPECT_TRUE(shdata.empty());
  EXPECT_TRUE(list("dp3").values().empty());
  EXPECT_EQ(btn("button1").get_state(), state::normal);
}

TEST_F(gui_test, AddStoresThePairAsReadAndFreezesTheFileChoice) {
  choose_sheets("Sheet1", "Sheet1");
  field("entry3").type("A:C/B");
  btn("button3").click();
  ASSERT_EQ(shdata.size(), 1u);
  EXPECT_EQ(shdata[0].sh1, "Sheet1");
  EXPECT_EQ(shdata[0].thr, "1.00");
  EXPECT_EQ(shdata[0].col, "A:C/B");
  EXPECT_EQ(list("dp3").values(), lines{"[00]::Sheet1::Sheet1::1.00::A:C/"});
  EXPECT_EQ(list("dp3").text(), "[00]::Sheet1::Sheet1::1.00::A:C/");
  EXPECT_EQ(btn("button1").get_state(), state::disabled);
  EXPECT_EQ(btn("button2").get_state(), state::disabled);
  // Nothing else moves, so a second Add stores the same pair again; a bad text is kept as is.
  field("entry3").type("-C");
  btn("button3").click();
  EXPECT_EQ(shdata[1].col, "A:C/B-C");
  EXPECT_EQ(field("entry3").text(), "A:C/B-C");
  EXPECT_EQ(list("dp1").text(), "Sheet1");
  EXPECT_EQ(list("dp3").text(), "[00]::Sheet1::Sheet1::1.00::A:C/");
}

TEST_F(gui_test, AddWithAThresholdBelowOneStoresAnEmptyTargetColumnText) {
  choose_sheets("a", "b");
  field("entry3").type("A");
  list("dropdown").pick("0.85");
  btn("button3").click();
  EXPECT_EQ(list("dp3").values(), lines{"[00]::a::b::0.85::"});
}

TEST_F(gui_test, TheThirtyThirdAddDoesNothing) {
  choose_sheets("L", "R");
  for (int i = 0; i < 33; ++i) btn("button3").click();
  EXPECT_EQ(shdata.size(), 32u);
  lines v = list("dp3").values();
  ASSERT_EQ(v.size(), 32u);
  EXPECT_EQ(v.back(), "[31]::L::R::1.00::");
}

TEST_F(gui_test, DelRemovesTheChosenPairAndRenumbersTheRest) {
  for (const char* s : {"a", "b", "c"}) {
    choose_sheets(s, s);
    btn("button3").click();
  }
  list("dp3").pick("[01]::b::b::1.00::");
  btn("button4").click();
  EXPECT_EQ(list("dp3").values(), (lines{"[00]::a::a::1.00::", "[01]::c::c::1.00::"}));
  EXPECT_EQ(shdata[1].sh1, "c");
  EXPECT_EQ(list("dp3").text(), "[00]::a::a::1.00::");
  EXPECT_EQ(btn("button1").get_state(), state::disabled);
}

TEST_F(gui_test, DelRightAfterAddRemovesTheFirstPair) {
  choose_sheets("first", "first");
  btn("button3").click();
  choose_sheets("second", "second");
  btn("button3").click();
  btn("button4").click();
  EXPECT_EQ(list("dp3").values(), lines{"[00]::second::second::1.00::"});
}

TEST_F(gui_test, DelOfTheLastPairReleasesTheFileChoiceAndAnEmptyListStaysEmpty) {
  choose_sheets("a", "a");
  btn("button3").click();
  btn("button4").click();
  EXPECT_TRUE(shdata.empty());
  EXPECT_TRUE(list("dp3").values().empty());
  EXPECT_EQ(list("dp3").text(), "");
  EXPECT_EQ(btn("button1").get_state(), state::normal);
  EXPECT_EQ(btn("button2").get_state(), state::normal);
  btn("button4").click();
  EXPECT_TRUE(list("dp3").values().empty());
  EXPECT_EQ(list("dp3").text(), "");
}

TEST_F(gui_test, DisplayLinesShortenLongNames) {
  choose_sheets("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIあいうえおX");
  btn("button3").click();
  EXPECT_EQ(list("dp3").values(), lines{"[00]::ABCDEFGHIJKLMNOPQR::ABCDEFGHI ..略.. X::1.00::"});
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

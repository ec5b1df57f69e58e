// The main window on the Windows controls, run under Wine or on Windows: what the user sees, the
// keys and drops a user gives it, and whole comparisons driven through it with the common
// dialogs answered as a user would.
#include "toolkit/win32/win32_api.h"

#include <commctrl.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "gui/status_texts.h"
#include "run/comparison_run.h"
#include "tests/win32/win32_fixture.h"
#include "xlsx/read/reader.h"

namespace rowlark::testing {
namespace {

namespace fs = std::filesystem;

using win32_window_test = win32_test;

struct control_case {
  const char* name;
  const char* window_class;
  int row, col, chars;  // chars 0: the control's natural width
  bool read_only;       // fields only
};

// Controls of a column share a centre line, and controls of a row another.
const control_case controls[] = {
    {"left_path", "Edit", 0, 0, 40, true},        {"browse_left", "Button", 0, 2, 0, false},
    {"threshold", "ComboBox", 0, 3, 4, false},    {"right_path", "Edit", 1, 0, 40, true},
    {"browse_right", "Button", 1, 2, 0, false},   {"submit", "Button", 1, 3, 0, false},
    {"left_sheets", "ComboBox", 2, 0, 12, false}, {"right_sheets", "ComboBox", 2, 1, 12, false},
    {"target_columns", "Edit", 2, 2, 6, false},   {"add_pair", "Button", 2, 3, 4, false},
    {"pair_list", "ComboBox", 3, 0, 46, false},   {"delete_pair", "Button", 3, 3, 4, false},
};

int centre_x(const RECT& r) {
  return (r.left + r.right) / 2;
}
int centre_y(const RECT& r) {
  return (r.top + r.bottom) / 2;
}
int width(const RECT& r) {
  return r.right - r.left;
}

TEST_F(win32_window_test, EveryControlHasItsKindStateWidthAndPlace) {
  EXPECT_EQ(text_of(root_), "rowlark - v1.03");
  EXPECT_NE(SendMessageW(root_, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_FALSE(GetWindowLongPtrW(root_, GWL_STYLE) & WS_THICKFRAME) << "resizable";
  int d = digit();
  ASSERT_GT(d, 0);

  std::map<int, int> column_centre, row_centre;
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    HWND h = find(c.name);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(class_of(h), c.window_class);
    EXPECT_TRUE(IsWindowEnabled(h));
    EXPECT_TRUE(IsWindowVisible(h));
    LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
    EXPECT_TRUE(style & WS_TABSTOP);
    if (std::string(c.window_class) == "Edit") {
      EXPECT_EQ((style & ES_READONLY) != 0, c.read_only);
      EXPECT_EQ(text_of(h), "");
    }
    if (std::string(c.window_class) == "ComboBox") {
      EXPECT_EQ(style & 3, CBS_DROPDOWNLIST);
    }
    RECT r = rect_in(root_, h);
    if (c.chars > 0) {
      // The text area holds the characters; the frame, margins and arrow add less than three
      // more.
      EXPECT_GE(width(r), c.chars * d);
      EXPECT_LT(width(r), (c.chars + 3) * d + 20);
    }
    // Centred in their cells: the same centre as the others of their column and row.
    if (c.col >= 2 || c.name == std::string("left_sheets") ||
        c.name == std::string("right_sheets")) {
      auto [at, fresh] = column_centre.emplace(c.col, centre_x(r));
      if (!fresh) {
        EXPECT_LE(std::abs(at->second - centre_x(r)), 1) << "column " << c.col;
      }
    }
    auto [at, fresh] = row_centre.emplace(c.row, centre_y(r));
    if (!fresh) {
      EXPECT_LE(std::abs(at->second - centre_y(r)), 1) << "row " << c.row;
    }
  }
  // The paths span columns 0 and 1, centred over them, and the pair list 0 to 2: the columns'
  // edges follow from the centres of the controls alone in them (column 0 starts at 0).
  RECT left = rect_in(root_, find("left_path")), right = rect_in(root_, find("right_path"));
  EXPECT_EQ(centre_x(left), centre_x(right));
  int end0 = 2 * centre_x(rect_in(root_, find("left_sheets")));
  int end1 = 2 * centre_x(rect_in(root_, find("right_sheets"))) - end0;
  int end2 = 2 * centre_x(rect_in(root_, find("browse_left"))) - end1;
  EXPECT_LE(std::abs(centre_x(left) - end1 / 2), 2);
  EXPECT_LE(std::abs(centre_x(rect_in(root_, find("pair_list"))) - end2 / 2), 2);
  int pad = MulDiv(3, static_cast<int>(GetDpiForWindow(root_)), 96);
  EXPECT_EQ(left.left, pad);  // the widest of its cells: padded, no more

  // Widths scale with the character count alone.
  auto w = [&](const char* n) { return width(rect_in(root_, find(n))); };
  EXPECT_EQ(w("left_path") - w("target_columns"), 34 * d);
  EXPECT_EQ(w("pair_list") - w("left_sheets"), 34 * d);
  EXPECT_EQ(w("left_sheets") - w("threshold"), 8 * d);
  EXPECT_EQ(w("add_pair"), w("delete_pair"));
  EXPECT_EQ(text_of(find("submit")), "Submit");
  EXPECT_EQ(text_of(find("add_pair")), "Add");
  EXPECT_EQ(text_of(find("delete_pair")), "Del");

  // The thresholds, 1.00 chosen; open, the list shows eight of its nineteen lines.
  HWND thr = find("threshold");
  EXPECT_EQ(SendMessageW(thr, CB_GETCOUNT, 0, 0), 19);
  EXPECT_EQ(ui().threshold->text(), "1.00");
  SendMessageW(thr, CB_SHOWDROPDOWN, TRUE, 0);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(thr, &info));
  ASSERT_TRUE(spin([&] { return IsWindowVisible(info.hwndList) != FALSE; }, 2000));
  RECT list{};
  GetClientRect(info.hwndList, &list);
  auto item = static_cast<int>(SendMessageW(info.hwndList, LB_GETITEMHEIGHT, 0, 0));
  EXPECT_EQ(list.bottom / item, 8);
  SendMessageW(thr, CB_SHOWDROPDOWN, FALSE, 0);
}

// The tooltip of `control`, as the window's tooltip control holds it.
std::string tip_of(HWND root, HWND control) {
  HWND tips = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND h, LPARAM l) -> BOOL {
        if (class_of(h) != "tooltips_class32") return TRUE;
        *reinterpret_cast<HWND*>(l) = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&tips));
  if (!tips) return {};
  std::wstring text(4096, L'\0');
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = root;
  ti.uId = reinterpret_cast<UINT_PTR>(control);
  ti.lpszText = text.data();
  SendMessageW(tips, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&ti));
  return narrow(text.c_str());
}

TEST_F(win32_window_test, ControlsHaveTheirTooltipsAndTheStatusLineItsWholeText) {
  EXPECT_EQ(tip_of(root_, find("submit")), "一覧のすべてのペアを比較して、レポートを保存します");
  EXPECT_EQ(tip_of(root_, find("cancel")), "実行中の比較を中止します。レポートは書き込みません");
  std::string reason = "xl/worksheets/sheet1.xml: row 7: " + std::string(300, 'x');
  window().choose_files({(dir_ / "missing.xlsx").string()});
  std::string tip = tip_of(root_, find("status_text"));
  EXPECT_NE(tip.find("missing.xlsx"), std::string::npos) << tip;
  EXPECT_NE(tip.find("\n\n"), std::string::npos) << "the line breaks are kept";
  EXPECT_EQ(tip, tip_of(root_, find("status")));
}

// Moved to a monitor of twice the DPI, the window takes the font for it and lays itself out again.
TEST_F(win32_window_test, AChangeOfDpiScalesTheFontAndTheLayout) {
  int before = digit();
  RECT window{};
  GetWindowRect(root_, &window);
  SendMessageW(root_, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&window));
  int after = digit();
  EXPECT_GE(after, 2 * before - 1);
  EXPECT_LE(after, 2 * before + 1);
  auto w = [&](const char* n) { return width(rect_in(root_, find(n))); };
  EXPECT_EQ(w("left_path") - w("target_columns"), 34 * after);
  RECT client{};
  GetClientRect(root_, &client);
  EXPECT_EQ(width(rect_in(root_, find("status"))), client.right - 2 * 6);
  EXPECT_EQ(rect_in(root_, find("left_path")).left, 6);
}

TEST_F(win32_window_test, TheStatusLineIsAFifthRowThatWidensNothing) {
  HWND status = find("status"), text = find("status_text"), cancel = find("cancel");
  HWND bar = find("status_bar");
  ASSERT_TRUE(status && text && cancel && bar);
  RECT client{};
  GetClientRect(root_, &client);
  RECT line = rect_in(root_, status);
  RECT pairs = rect_in(root_, find("pair_list"));
  EXPECT_GT(line.top, pairs.bottom - 30);  // under the pair list's row
  int pad = MulDiv(3, static_cast<int>(GetDpiForWindow(root_)), 96);
  EXPECT_EQ(width(line), client.right - 2 * pad);
  EXPECT_FALSE(IsWindowVisible(bar));
  EXPECT_FALSE(IsWindowVisible(cancel));
  EXPECT_EQ(text_of(cancel), "Cancel");

  RECT before{};
  GetWindowRect(root_, &before);
  ui().status->show_progress(0.25);
  ui().status->set_text(std::string(300, 'W'));
  spin([] { return false; }, 50);
  RECT after{};
  GetWindowRect(root_, &after);
  EXPECT_EQ(width(after), width(before));  // nor does the window grow with what it shows
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  EXPECT_TRUE(IsWindowVisible(bar));
  EXPECT_TRUE(IsWindowVisible(cancel));
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 250);
  EXPECT_LE(rect_in(root_, text).right, rect_in(root_, bar).left);
  ui().status->show_progress(std::nullopt);  // busy: a marquee
  EXPECT_TRUE(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE);
  ui().status->hide_progress();
  EXPECT_FALSE(IsWindowVisible(cancel));
  EXPECT_EQ(width(rect_in(root_, text)), width(line));

  // A link follows the text, and a click on it opens the target through the handler.
  ui().status->set_text_with_link("保存しました: ", "C:\\r\\report.xlsx", "C:\\r\\report.xlsx");
  HWND link = find("status_link");
  ASSERT_TRUE(IsWindowVisible(link));
  EXPECT_EQ(text_of(text), "保存しました: ");
  EXPECT_GE(rect_in(root_, link).left, rect_in(root_, text).right);
  // The status text is selectable and copyable: a read-only edit.
  EXPECT_TRUE(GetWindowLongPtrW(text, GWL_STYLE) & ES_READONLY);
}

TEST_F(win32_window_test, TabFollowsTheGridAndEnterClicksTheFocusedButton) {
  SetFocus(find("left_path"));
  std::vector<std::string> order;
  for (int i = 0; i < 13; ++i) {
    HWND focused = GetFocus();
    ASSERT_NE(focused, nullptr);
    order.push_back(name_of(focused));
    PostMessageW(focused, WM_KEYDOWN, VK_TAB, 0);
    spin([&] { return GetFocus() != focused; }, 2000);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"left_path", "browse_left", "threshold", "right_path",
                                             "browse_right", "submit", "left_sheets",
                                             "right_sheets", "target_columns", "add_pair",
                                             "pair_list", "delete_pair", "left_path"}));

  ui().left_sheets->set_values({"L"});
  ui().left_sheets->select(0);
  ui().right_sheets->set_values({"R"});
  ui().right_sheets->select(0);
  HWND add = find("add_pair");
  SetFocus(add);
  PostMessageW(add, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_TRUE(spin([&] { return window().pairs().size() == 1; }, 2000));
  PostMessageW(add, WM_KEYDOWN, VK_RETURN, 1 << 24);  // the keypad's Enter: extended
  ASSERT_TRUE(spin([&] { return window().pairs().size() == 2; }, 2000));
  EXPECT_EQ(ui().pair_list->values().size(), 2u);
}

TEST_F(win32_window_test, AThresholdPickedByTheUserDisablesTheTargetColumnField) {
  HWND target_columns = find("target_columns"), thr = find("threshold");
  SetWindowTextW(target_columns, L"A:C");
  SetFocus(thr);
  PostMessageW(thr, WM_KEYDOWN, VK_UP, 0);  // 1.00 -> 0.95, as the user picks it
  ASSERT_TRUE(spin([&] { return ui().threshold->text() == "0.95"; }, 2000));
  EXPECT_FALSE(IsWindowEnabled(target_columns));
  EXPECT_EQ(text_of(target_columns), "");
  ui().threshold->set_text("1.00");  // the program's choice is no pick
  EXPECT_FALSE(IsWindowEnabled(target_columns));
}

// Drops `files` at the centre of `target` as the shell does: an HDROP posted to the window.
void drop_files(HWND root, HWND target, const std::vector<fs::path>& files) {
  std::wstring list;
  for (const fs::path& f : files) list += f.wstring() + L'\0';
  list += L'\0';
  HGLOBAL mem = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
  auto* d = static_cast<DROPFILES*>(GlobalLock(mem));
  d->pFiles = sizeof(DROPFILES);
  RECT r = rect_in(root, target);
  d->pt = {centre_x(r), centre_y(r)};
  d->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(d) + sizeof(DROPFILES), list.data(),
              list.size() * sizeof(wchar_t));
  GlobalUnlock(mem);
  PostMessageW(root, WM_DROPFILES, reinterpret_cast<WPARAM>(mem), 0);
}

TEST_F(win32_window_test, FilesDroppedOnAPathFieldOrBrowseAreTakenEvenWhenDisabled) {
  fs::path examples = examples_dir();
  fs::path l = examples / "left.xlsx", r = examples / "right.xlsx";
  drop_files(root_, find("left_path"), {l});  // read-only, as at the start
  ASSERT_TRUE(spin([&] { return !ui().left_sheets->values().empty(); }));
  EXPECT_EQ(ui().left_path->text(), l.string());
  EXPECT_FALSE(IsWindowEnabled(find("left_path")));

  // Two files are L and R in their order, wherever they land; three are refused, and so is a
  // folder.
  ui().right_path->set_state(tk::state::disabled);
  drop_files(root_, find("browse_right"), {r, l});
  ASSERT_TRUE(spin([&] { return ui().left_path->text() == r.string(); }));
  EXPECT_EQ(ui().right_path->text(), l.string());
  drop_files(root_, find("browse_left"), {l, l, l});
  ASSERT_TRUE(spin([&] { return ui().status->text().rfind("ドロップは", 0) == 0; }));
  ui().status->set_text("");
  drop_files(root_, find("left_path"), {examples});
  ASSERT_TRUE(spin([&] { return ui().status->text().rfind("ドロップは", 0) == 0; }));
  EXPECT_EQ(ui().left_path->text(), r.string());

  // Nothing else in the window takes a drop.
  ui().status->set_text("");
  drop_files(root_, find("threshold"), {l});
  spin([] { return false; }, 200);
  EXPECT_EQ(ui().status->text(), "");
}

TEST_F(win32_window_test, AWholeComparisonOfTheExamplesThroughTheWindow) {
  fs::path l = examples_dir() / "left.xlsx", r = examples_dir() / "right.xlsx";
  fs::path out = dir_ / "report.xlsx";
  dialog_answerer user;
  user.paths = {l.string(), r.string()};
  PostMessageW(find("browse_left"), BM_CLICK, 0, 0);
  ASSERT_TRUE(spin([&] { return ui().left_path->text() == l.string(); }));
  PostMessageW(find("browse_right"), BM_CLICK, 0, 0);
  ASSERT_TRUE(spin([&] { return ui().right_path->text() == r.string(); }));
  EXPECT_FALSE(IsWindowEnabled(find("left_path")));
  ASSERT_FALSE(ui().left_sheets->values().empty());
  EXPECT_EQ(ui().left_sheets->text(), ui().left_sheets->values().front());

  PostMessageW(find("add_pair"), BM_CLICK, 0, 0);
  ASSERT_TRUE(spin([&] { return window().pairs().size() == 1; }));
  EXPECT_EQ(ui().pair_list->current(), 0);

  user.paths = {out.string()};
  PostMessageW(find("submit"), BM_CLICK, 0, 0);
  ASSERT_TRUE(spin([&] { return window().job_running(); }));
  ASSERT_TRUE(spin([&] { return !window().job_running(); }, 60000));
  ASSERT_EQ(user.box_texts.size(), 1u);
  EXPECT_EQ(user.box_texts[0], out.string() + " に保存しました");
  EXPECT_TRUE(IsWindowEnabled(find("submit")));
  EXPECT_EQ(ui().status->link_target(), out.string());
  EXPECT_TRUE(IsWindowVisible(find("status_link")));

  ASSERT_EQ(user.file_dialogs.size(), 3u);
  EXPECT_FALSE(user.file_dialogs[0].save);
  const auto& save = user.file_dialogs[2];
  EXPECT_TRUE(save.save);
  EXPECT_EQ(save.filters, (std::vector<std::string>{"Excel files (*.xlsx)", "All files (*.*)"}));
  EXPECT_TRUE(std::regex_match(save.initial_name, std::regex(R"(\d{12}_rowlark_result\.xlsx)")))
      << save.initial_name;

  ASSERT_TRUE(fs::exists(out));
  auto wb = read_xlsx(out);
  ASSERT_EQ(wb->sheet_count(), 2u);
  EXPECT_EQ(wb->sheet(1).title(), "sh00");
}

// The pair the running test was given: large enough that the comparison is still running when
// the test cancels it.
fs::path big_book(const char* side) {
  const char* dir = std::getenv("ROWLARK_WIN32_BIG_BOOKS");
  return dir ? fs::path(dir) / (std::string(side) + ".xlsx") : fs::path();
}

TEST_F(win32_window_test, ACancelledRunOfALargePairLeavesTheOldReportAndNoOtherFile) {
  fs::path l = big_book("L"), r = big_book("R");
  if (l.empty() || !fs::exists(l)) GTEST_SKIP() << "ROWLARK_WIN32_BIG_BOOKS names no L.xlsx";
  fs::path out = dir_ / "report.xlsx";
  std::ofstream(out) << "the report of an earlier day";
  std::atomic<bool> comparing = false;
  run_ = [&](const comparison_request& request, table_names& names) {
    comparison_request held = request;
    held.on_progress = [&](const progress& p) {
      request.on_progress(p);
      if (p.step == run_step::comparing) comparing = true;
    };
    return compare_workbooks(held, names);
  };
  dialog_answerer user;
  user.paths = {l.string(), r.string()};
  PostMessageW(find("browse_left"), BM_CLICK, 0, 0);
  ASSERT_TRUE(spin([&] { return ui().left_path->text() == l.string(); }, 60000));
  PostMessageW(find("browse_right"), BM_CLICK, 0, 0);
  ASSERT_TRUE(spin([&] { return ui().right_path->text() == r.string(); }, 60000));
  PostMessageW(find("add_pair"), BM_CLICK, 0, 0);
  ASSERT_TRUE(spin([&] { return window().pairs().size() == 1; }));
  user.paths = {out.string()};
  PostMessageW(find("submit"), BM_CLICK, 0, 0);
  HWND cancel = find("cancel");
  ASSERT_TRUE(spin([&] { return comparing && IsWindowVisible(cancel); }, 60000));
  EXPECT_TRUE(IsWindowVisible(find("status_bar")));
  PostMessageW(cancel, BM_CLICK, 0, 0);
  ASSERT_TRUE(spin([&] { return !window().job_running(); }, 60000));

  EXPECT_EQ(ui().status->text(), "中止しました。レポートは書き込んでいません");
  EXPECT_EQ(user.box_texts.size(), 1u);  // whether to replace the old report; no outcome box
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the report of an earlier day");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"report.xlsx"}) << "a file was left behind";
  EXPECT_FALSE(IsWindowVisible(cancel));
  EXPECT_TRUE(IsWindowEnabled(find("submit")));
}

bool holds_temporary(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().find(".tmp") != std::string::npos) return true;
  return false;
}

using win32_window_death_test = win32_window_test;

// The job is held while the report's temporary file is open beside it; closing the window then
// ends the process at once, with status 0, and takes the temporary file with it.
TEST_F(win32_window_death_test, ClosingTheWindowDuringASaveEndsTheProcessAndLeavesNoFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::path out = dir_ / "report.xlsx";
  auto close_while_writing = [&] {
    std::atomic<bool> writing = false;
    run_ = [&](const comparison_request& request, table_names& names) {
      comparison_request held = request;
      held.on_progress = [&](const progress& p) {
        request.on_progress(p);
        if (p.step != run_step::writing) return;
        for (int i = 0; i < 1000 && !holds_temporary(dir_); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        writing = true;
        std::this_thread::sleep_for(std::chrono::seconds(30));
      };
      return compare_workbooks(held, names);
    };
    dialog_answerer user;
    user.paths = {(examples_dir() / "left.xlsx").string(), (examples_dir() / "right.xlsx").string(),
                  out.string()};
    for (const char* b : {"browse_left", "browse_right", "add_pair", "submit"}) {
      PostMessageW(find(b), BM_CLICK, 0, 0);
      spin([] { return false; }, 300);
    }
    if (!spin([&] { return writing.load(); }, 30000)) std::_Exit(3);
    if (!holds_temporary(dir_)) std::_Exit(4);  // nothing for the close to remove
    PostMessageW(root_, WM_CLOSE, 0, 0);
    spin([] { return false; }, 10000);
    std::_Exit(5);
  };
  EXPECT_EXIT(close_while_writing(), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(holds_temporary(dir_));
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace rowlark::testing

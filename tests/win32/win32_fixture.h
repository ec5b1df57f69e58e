// The main window on the real Windows controls, for the tests that meet it as a user does:
// controls found by name, messages posted to them, the event loop run until something shows, and
// the common dialogs and message boxes answered by finding their windows.
#pragma once

#include "toolkit/win32/win32_api.h"

#include <commctrl.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/main_window.h"
#include "run/comparison_run.h"
#include "toolkit/win32/win32_toolkit.h"

namespace rowlark::testing {

using tk::win32::narrow;
using tk::win32::widen;

// Runs the event loop until `done` holds or `ms` have passed.
inline bool spin(const std::function<bool()>& done, int ms = 20000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done() && std::chrono::steady_clock::now() < until)
    tk::pump_messages(std::chrono::milliseconds(10));
  return done();
}

inline std::string name_of(HWND h) {
  auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(h, L"rowlark.name")));
  wchar_t buf[128] = {};
  return atom && GlobalGetAtomNameW(atom, buf, 128) ? narrow(buf) : std::string();
}

inline std::string class_of(HWND h) {
  wchar_t buf[64] = {};
  GetClassNameW(h, buf, 64);
  return narrow(buf);
}

inline std::string text_of(HWND h) {
  return narrow(tk::win32::window_text(h));
}

// A window's rectangle in the client coordinates of `root`.
inline RECT rect_in(HWND root, HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  MapWindowPoints(HWND_DESKTOP, root, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Plays the user at whatever modal dialog comes up on this thread: a file dialog is noted and
// answered with the next path queued (none left: cancelled), a message box is noted and agreed
// to (OK, or Yes to replacing a file). A thread timer does it, which the dialogs' own modal loops
// dispatch.
class dialog_answerer {
 public:
  dialog_answerer();
  ~dialog_answerer();
  struct file_dialog_seen {
    bool save;
    std::vector<std::string> filters;
    std::string initial_name;
  };
  std::deque<std::string> paths;
  std::vector<file_dialog_seen> file_dialogs;
  std::vector<std::string> box_texts;

 private:
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD);
  static BOOL CALLBACK visit(HWND h, LPARAM self);
  void answer(HWND dialog);
  void answer_file(HWND dialog, HWND name_box);
  UINT_PTR timer_ = 0;
  static inline dialog_answerer* current_ = nullptr;
};

class win32_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!kit_) kit_ = tk::make_win32_toolkit().release();
  }
  void SetUp() override;
  void TearDown() override;

  main_window& window() { return *window_; }
  const main_window_controls& ui() { return window_->controls(); }
  HWND find(const std::string& name) const;
  // The window's digit width, which control widths are counted in.
  int digit() const;
  std::filesystem::path dir_;  // a folder of the test's own, emptied first

  static inline tk::toolkit* kit_ = nullptr;
  main_window::run_function run_;  // empty: the real comparison
  std::unique_ptr<main_window> window_;
  HWND root_ = nullptr;
};

// A folder of the test's own under ROWLARK_WIN32_TEST_OUT (where the test that runs this program
// validates the reports left there) or else Windows' temporary folder.
std::filesystem::path test_dir();

// Where the example workbooks are: ROWLARK_EXAMPLES, else the source tree as Wine shows it.
std::filesystem::path examples_dir();

}  // namespace rowlark::testing

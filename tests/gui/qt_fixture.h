// The main window on real Qt widgets (offscreen), for the tests that meet it as a user does:
// controls found by name, the event loop run until something shows.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "diag/dlog.h"
#include "engine/comparison_run.h"
#include "gui/main_window.h"
#include "tests/support/test_support.h"
#include "toolkit/qt/qt_toolkit.h"

namespace rowlark::testing {

// Lets the event loop run until `done` holds or `ms` (ten seconds) have passed.
inline bool spin(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Lets the event loop run for `ms`, for what must not happen.
inline void idle(int ms) {
  spin([] { return false; }, ms);
}

class qt_test : public ::testing::Test {
 protected:
  // The toolkit lives as long as the process, as in the program.
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!kit_) kit_ = tk::make_qt_toolkit().release();
  }
  void SetUp() override {
    dir_ = scratch_dir();
    env_ = std::make_unique<scoped_env>("TMPDIR", dir_.string());
    dlog_reset();
    std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(source_dir() / "resources");  // the icon
    window_ = std::make_unique<main_window>(*kit_);
    std::filesystem::current_path(here);
    root_ = find<QWidget>("left_path")->window();
    root_->show();
    spin([&] { return root_->isVisible(); });
  }
  void TearDown() override {
    spin([this] { return !window_->job_running(); });
    window_->controls().root->destroy();
    window_.reset();
    dlog_reset();
  }

  main_window& window() { return *window_; }
  const main_window_controls& ui() { return window_->controls(); }
  template <class W>
  W* find(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* w = top->findChild<W*>(name)) return w;
    return nullptr;
  }
  QLabel* status_text() { return find<QLabel>("status_text"); }
  // `w`'s centre, in the window's own coordinates.
  QPoint centre_of(QWidget* w) { return w->mapTo(root_, w->rect().center()); }

  static inline tk::toolkit* kit_ = nullptr;
  std::filesystem::path dir_;
  std::unique_ptr<scoped_env> env_;
  std::unique_ptr<main_window> window_;
  QWidget* root_ = nullptr;
};

}  // namespace rowlark::testing

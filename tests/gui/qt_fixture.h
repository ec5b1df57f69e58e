// The main window on real Qt widgets (offscreen), for the tests that meet it as a user does:
// controls found by name, the event loop run until something shows.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diag/dlog.h"
#include "gui/main_window.h"
#include "run/comparison_run.h"
#include "tests/support/test_support.h"
#include "toolkit/qt/qt_toolkit.h"

namespace rowlark::testing {

// Lets the event loop run until `done` holds or `ms` (twenty seconds) have passed.
inline bool spin(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Lets the event loop run for `ms`, for what must not happen.
inline void idle(int ms) {
  spin([] { return false; }, ms);
}

// Plays the user at whatever modal dialog comes up: a file dialog is noted and answered with the
// next path queued (none left: cancelled), a message box is noted and agreed to (OK, or Yes to
// replacing a file).
class dialog_answerer {
 public:
  dialog_answerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
    timer_.start(20);
  }
  struct file_dialog_seen {
    bool save;
    QStringList filters;
    QString suffix, initial;
    bool confirms_overwrite;
    std::string folder;  // where it opened
  };
  std::deque<std::string> paths;
  std::vector<file_dialog_seen> file_dialogs;
  std::vector<std::string> box_texts;

 private:
  void answer() {
    QWidget* w = QApplication::activeModalWidget();
    if (auto* fd = qobject_cast<QFileDialog*>(w)) return answer(*fd);
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      box_texts.push_back(box->text().toStdString());
      QAbstractButton* yes = box->button(QMessageBox::Ok);
      if (!yes) yes = box->button(QMessageBox::Yes);
      if (yes) yes->click();
    }
  }
  // selectFile leaves the name field alone while it has the focus, and the focus arrives whenever
  // the window system gets to it: the field is unfocused first, and a dialog that still did not
  // take the path is answered again on the next tick.
  void answer(QFileDialog& fd) {
    QVariant given = fd.property("answer");
    if (!given.isValid()) {
      file_dialogs.push_back({fd.acceptMode() == QFileDialog::AcceptSave, fd.nameFilters(),
                              fd.defaultSuffix(), fd.selectedFiles().value(0),
                              !fd.testOption(QFileDialog::DontConfirmOverwrite),
                              fd.directory().absolutePath().toStdString()});
      if (paths.empty()) return fd.reject();
      given = QString::fromStdString(paths.front());
      paths.pop_front();
      fd.setProperty("answer", given);
    }
    if (QWidget* focused = fd.focusWidget()) focused->clearFocus();
    fd.selectFile(given.toString());
    if (fd.selectedFiles().value(0) != given.toString()) return;
    QMetaObject::invokeMethod(&fd, "accept", Qt::QueuedConnection);
  }
  QTimer timer_;
};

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
    window_ = std::make_unique<main_window>(
        *kit_, [this](const comparison_request& request, table_names& names) {
          return run_ ? run_(request, names) : compare_workbooks(request, names);
        });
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
  // The control of that name, in the window on screen when there are several.
  template <class W>
  W* find(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* w = top->findChild<W*>(name); w && !top->isHidden()) return w;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* w = top->findChild<W*>(name)) return w;
    return nullptr;
  }
  QLabel* status_text() { return find<QLabel>("status_text"); }
  // `w`'s centre, in the window's own coordinates.
  QPoint centre_of(QWidget* w) { return w->mapTo(root_, w->rect().center()); }

  static inline tk::toolkit* kit_ = nullptr;
  main_window::run_function run_;  // empty: the real comparison
  std::filesystem::path dir_;
  std::unique_ptr<scoped_env> env_;
  std::unique_ptr<main_window> window_;
  QWidget* root_ = nullptr;
};

}  // namespace rowlark::testing

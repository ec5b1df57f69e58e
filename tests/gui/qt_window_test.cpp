// The main window on real Qt widgets (offscreen): what the user sees, and one whole comparison
// driven through it with the dialogs answered as a user would.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <regex>

#include <gtest/gtest.h>

#include "gui/main_window.h"
#include "gui/status_texts.h"
#include "run/comparison_run.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/qt_fixture.h"
#include "toolkit/qt/qt_toolkit.h"
#include "xlsx/read/reader.h"

namespace rowlark::testing {
namespace {

namespace fs = std::filesystem;

class qt_window_test : public qt_test {
 protected:
  void SetUp() override {
    qt_test::SetUp();
    left_path_ = find<QLineEdit>("left_path");
  }
  // Makes the window the active one, so that it has the keyboard focus.
  bool activate() {
    root_->activateWindow();
    return spin([&] { return QApplication::activeWindow() == root_; });
  }

  QLineEdit* left_path_ = nullptr;
};

enum class kind { field, button, list };

struct control_case {
  const char* name;
  kind k;
  int row, col, colspan, chars;  // chars 0: the control's natural width
  int padx;
};

const control_case controls[] = {
    {"left_path", kind::field, 0, 0, 2, 40, 3},     {"browse_left", kind::button, 0, 2, 1, 0, 3},
    {"threshold", kind::list, 0, 3, 1, 4, 3},       {"right_path", kind::field, 1, 0, 2, 40, 3},
    {"browse_right", kind::button, 1, 2, 1, 0, 3},  {"submit", kind::button, 1, 3, 1, 0, 0},
    {"left_sheets", kind::list, 2, 0, 1, 12, 3},    {"right_sheets", kind::list, 2, 1, 1, 12, 3},
    {"target_columns", kind::field, 2, 2, 1, 6, 3}, {"add_pair", kind::button, 2, 3, 1, 4, 0},
    {"pair_list", kind::list, 3, 0, 3, 46, 3},      {"delete_pair", kind::button, 3, 3, 1, 4, 0},
};

TEST_F(qt_window_test, EveryControlHasItsKindStateWidthAndCell) {
  EXPECT_EQ(root_->windowTitle(), "rowlark - v1.03");
  EXPECT_FALSE(root_->windowIcon().isNull());
  EXPECT_EQ(root_->minimumSize(), root_->maximumSize());  // not resizable
  auto* grid = qobject_cast<QGridLayout*>(root_->layout());
  ASSERT_NE(grid, nullptr);
  int digit = root_->fontMetrics().horizontalAdvance(QLatin1Char('0'));

  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    QWidget* w = find<QWidget>(c.name);
    ASSERT_NE(w, nullptr);
    switch (c.k) {
      case kind::field: {
        auto* e = qobject_cast<QLineEdit*>(w);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->isReadOnly(), c.name != std::string("target_columns"));
        EXPECT_TRUE(e->isEnabled());
        EXPECT_TRUE(e->text().isEmpty());
        break;
      }
      case kind::button:
        ASSERT_NE(qobject_cast<QPushButton*>(w), nullptr);
        EXPECT_TRUE(w->isEnabled());
        break;
      case kind::list: {
        auto* cb = qobject_cast<QComboBox*>(w);
        ASSERT_NE(cb, nullptr);
        EXPECT_FALSE(cb->isEditable());
        EXPECT_TRUE(cb->isEnabled());
        EXPECT_EQ(cb->maxVisibleItems(), 8);
        break;
      }
    }
    EXPECT_EQ(w->minimumWidth(), w->maximumWidth()) << "stretchable";
    EXPECT_EQ(w->width(), w->minimumWidth());
    if (c.chars > 0) {
      // The text area holds the characters; the frame, margins and arrow add less than three
      // more.
      EXPECT_GE(w->width(), c.chars * digit);
      EXPECT_LT(w->width(), (c.chars + 3) * digit + 20);
    }

    int index = -1;
    for (int i = 0; i < grid->count(); ++i)
      if (QLayout* box = grid->itemAt(i)->layout(); box && box->indexOf(w) >= 0) index = i;
    ASSERT_GE(index, 0);
    int row, col, rowspan, colspan;
    grid->getItemPosition(index, &row, &col, &rowspan, &colspan);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(col, c.col);
    EXPECT_EQ(rowspan, 1);
    EXPECT_EQ(colspan, c.colspan);
    EXPECT_EQ(grid->itemAt(index)->layout()->contentsMargins(), QMargins(c.padx, 3, c.padx, 3));
    QRect cell = grid->cellRect(row, col).united(grid->cellRect(row, col + colspan - 1));
    EXPECT_LE(std::abs(w->geometry().center().x() - cell.center().x()), 1) << "not centred";
    EXPECT_LE(std::abs(w->geometry().center().y() - cell.center().y()), 1) << "not centred";
  }

  // Widths scale with the character count alone.
  auto width = [&](const char* n) { return find<QWidget>(n)->width(); };
  EXPECT_EQ(width("left_path") - width("target_columns"), 34 * digit);
  EXPECT_EQ(width("pair_list") - width("left_sheets"), 34 * digit);
  EXPECT_EQ(width("left_sheets") - width("threshold"), 8 * digit);
  EXPECT_EQ(width("add_pair"), width("delete_pair"));
  EXPECT_EQ(find<QPushButton>("submit")->text(), "Submit");
  EXPECT_EQ(find<QPushButton>("add_pair")->text(), "Add");
  EXPECT_EQ(find<QPushButton>("delete_pair")->text(), "Del");

  auto* thr = find<QComboBox>("threshold");
  EXPECT_EQ(thr->count(), 19);
  EXPECT_EQ(thr->currentText(), "1.00");

  QImage shot = root_->grab().toImage();
  EXPECT_EQ(shot.size(), root_->size() * shot.devicePixelRatio());
  shot.save(QString::fromStdString((dir_ / "window.png").string()));
}

TEST_F(qt_window_test, AReadOnlyFieldCanBeSelectedButNotTypedIn) {
  ui().left_path->set_state(tk::state::normal);
  ui().left_path->insert_front("/data/L.xlsx");
  ui().left_path->set_state(tk::state::readonly);
  left_path_->setFocus();
  left_path_->selectAll();
  EXPECT_EQ(left_path_->selectedText(), "/data/L.xlsx");
  QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
  QApplication::sendEvent(left_path_, &key);
  EXPECT_EQ(ui().left_path->text(), "/data/L.xlsx");
  ui().left_path->clear();  // ignored unless normal
  EXPECT_EQ(ui().left_path->text(), "/data/L.xlsx");

  ui().left_path->set_state(tk::state::disabled);
  EXPECT_FALSE(left_path_->isEnabled());
  EXPECT_EQ(ui().left_path->text(), "/data/L.xlsx");
  ui().left_sheets->set_state(tk::state::disabled);
  EXPECT_FALSE(find<QComboBox>("left_sheets")->isEnabled());
}

TEST_F(qt_window_test, AThresholdPickedByTheUserDisablesTheTargetColumnField) {
  auto* target_columns = find<QLineEdit>("target_columns");
  target_columns->setText("A:C");
  auto* thr = find<QComboBox>("threshold");
  thr->setFocus();
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(thr, &up);  // 1.00 -> 0.95
  EXPECT_EQ(thr->currentText(), "0.95");
  EXPECT_FALSE(target_columns->isEnabled());
  EXPECT_TRUE(target_columns->text().isEmpty());
}

TEST_F(qt_window_test, AWholeComparisonThroughTheWindow) {
  fs::path left = dir_ / "left.xlsx", right = dir_ / "right.xlsx", out = dir_ / "report.xlsx";
  write_book(left, {{"Sheet1", {{"id", "name"}, {"1", "apple"}, {"2", "pear"}}}, {"extra", {}}});
  write_book(right, {{"Sheet1", {{"id", "name"}, {"1", "apple"}, {"3", "plum"}}}});
  dialog_answerer user;
  user.paths = {left.string(), right.string()};
  find<QPushButton>("browse_left")->click();
  find<QPushButton>("browse_right")->click();
  EXPECT_EQ(find<QLineEdit>("left_path")->text().toStdString(), left.string());
  EXPECT_FALSE(find<QLineEdit>("left_path")->isEnabled());
  EXPECT_EQ(find<QComboBox>("left_sheets")->count(), 2);
  EXPECT_EQ(find<QComboBox>("right_sheets")->currentText(), "Sheet1");

  find<QPushButton>("add_pair")->click();
  EXPECT_EQ(find<QComboBox>("pair_list")->currentText(), "[00]::Sheet1::Sheet1::1.00::");
  EXPECT_FALSE(find<QPushButton>("browse_left")->isEnabled());

  user.paths = {out.string()};
  find<QPushButton>("submit")->click();
  EXPECT_FALSE(find<QPushButton>("submit")->isEnabled());
  ASSERT_TRUE(spin([this] { return !window().job_running(); }));
  EXPECT_EQ(user.box_texts, std::vector<std::string>{out.string() + " に保存しました"});
  EXPECT_TRUE(find<QPushButton>("submit")->isEnabled());
  EXPECT_TRUE(find<QLineEdit>("target_columns")->isEnabled());

  ASSERT_EQ(user.file_dialogs.size(), 3u);
  EXPECT_FALSE(user.file_dialogs[0].save);
  EXPECT_TRUE(user.file_dialogs[0].filters.value(0).contains("*)"));  // no filter: all files
  const auto& save = user.file_dialogs[2];
  EXPECT_TRUE(save.save);
  EXPECT_EQ(save.filters, (QStringList{"Excel files (*.xlsx)", "All files (*.*)"}));
  EXPECT_EQ(save.suffix, "xlsx");
  EXPECT_TRUE(save.confirms_overwrite);
  EXPECT_TRUE(std::regex_match(QFileInfo(save.initial).fileName().toStdString(),
                               std::regex(R"(\d{12}_rowlark_result\.xlsx)")))
      << save.initial.toStdString();

  ASSERT_TRUE(fs::exists(out));
  EXPECT_TRUE(xlsx_valid(out));
  auto wb = read_xlsx(out);
  ASSERT_EQ(wb->sheet_count(), 2u);
  EXPECT_EQ(wb->sheet(1).title(), "sh00");
}

TEST_F(qt_window_test, TheStatusLineIsAFifthRowThatWidensNothing) {
  auto* grid = qobject_cast<QGridLayout*>(root_->layout());
  QWidget* status = find<QWidget>("status");
  ASSERT_NE(status, nullptr);
  int index = -1;
  for (int i = 0; i < grid->count(); ++i)
    if (QLayout* box = grid->itemAt(i)->layout(); box && box->indexOf(status) >= 0) index = i;
  ASSERT_GE(index, 0);
  int row, col, rowspan, colspan;
  grid->getItemPosition(index, &row, &col, &rowspan, &colspan);
  EXPECT_EQ(std::tuple(row, col, rowspan, colspan), std::tuple(4, 0, 1, 4));
  EXPECT_EQ(grid->rowCount(), 5);
  // The grid above decides the window's width: the line asks for less than the path field.
  EXPECT_LT(status->sizeHint().width(), find<QWidget>("left_path")->width());
  EXPECT_EQ(status->width(), root_->width() - 6);

  auto* bar = status->findChild<QProgressBar*>();
  auto* cancel = find<QPushButton>("cancel");
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_EQ(cancel->text(), "Cancel");
  QSize before = root_->size();
  ui().status->show_progress(0.25);
  ui().status->set_text(std::string(30, 'W'));
  spin([&] { return cancel->isVisible(); });
  EXPECT_EQ(root_->size(), before);  // nor does it grow with what it shows
  EXPECT_EQ(bar->value(), bar->maximum() / 4);
  ui().status->hide_progress();
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(spin([&] { return status_text()->width() == status->width(); }));

  // The longest texts the window writes fit its width: a shortened reason, a line of Japanese.
  std::string reason = "xl/worksheets/sheet1.xml: row 70000: the cell reference " +
                       std::string(200, 'x') + " lies outside the sheet";
  std::string japanese;
  for (int i = 0; i < 30; ++i) japanese += "漢";
  for (const std::string& text :
       {status::unreadable("L", reason).shown, japanese,
        status::saved({}) + status::shorten_path(dir_.string() + "/報告書/report.xlsx", 30)}) {
    ui().status->set_text(text);
    EXPECT_LE(status_text()->fontMetrics().horizontalAdvance(status_text()->text()),
              status_text()->width())
        << text;
  }
}

TEST_F(qt_window_test, TheWindowsFontCoversJapaneseWhereOneIsInstalled) {
  if (QFontDatabase::families(QFontDatabase::Japanese).isEmpty())
    GTEST_SKIP() << "no font with Japanese is installed (scripts/install-deps brings one)";
  QString family = QFontInfo(root_->font()).family();
  EXPECT_TRUE(QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese))
      << family.toStdString();
  EXPECT_EQ(QFontInfo(find<QLineEdit>("left_path")->font()).family(), family);
}

TEST_F(qt_window_test, TabFollowsTheGridRowByRowLeftToRight) {
  ASSERT_TRUE(activate());
  left_path_->setFocus();
  std::vector<std::string> order;
  for (int i = 0; i < 13; ++i) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    order.push_back(focused->objectName().toStdString());
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(focused, &tab);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"left_path", "browse_left", "threshold", "right_path",
                                             "browse_right", "submit", "left_sheets",
                                             "right_sheets", "target_columns", "add_pair",
                                             "pair_list", "delete_pair", "left_path"}));
}

TEST_F(qt_window_test, EnterAndKeypadEnterClickTheFocusedButton) {
  ASSERT_TRUE(activate());
  ui().left_sheets->set_values({"L"});
  ui().left_sheets->select(0);
  ui().right_sheets->set_values({"R"});
  ui().right_sheets->select(0);
  auto* add = find<QPushButton>("add_pair");
  add->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(add, &enter);
  EXPECT_EQ(window().pairs().size(), 1u);
  QKeyEvent keypad(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
  QApplication::sendEvent(add, &keypad);
  EXPECT_EQ(window().pairs().size(), 2u);
  QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
  QApplication::sendEvent(add, &shifted);
  EXPECT_EQ(window().pairs().size(), 2u);
}

// Drags `data` over `target` and drops it there, as the window system delivers them.
bool drag_and_drop(QWidget* target, const QMimeData& data) {
  QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

QMimeData* files(const std::vector<fs::path>& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const fs::path& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p.string()));
  data->setUrls(urls);
  return data;
}

TEST_F(qt_window_test, AFileDroppedOnAPathFieldIsTakenEvenWhenTheFieldIsDisabled) {
  fs::path book = dir_ / "シート.xlsx";
  write_book(book, {{"一覧", {}}, {"Sheet2", {}}});
  std::unique_ptr<QMimeData> one(files({book}));
  auto* left_sheets = find<QComboBox>("left_sheets");
  auto* right_sheets = find<QComboBox>("right_sheets");

  ASSERT_TRUE(drag_and_drop(left_path_, *one));  // read-only, as at the start
  ASSERT_TRUE(spin([&] { return left_sheets->count() == 2; }));
  EXPECT_EQ(left_path_->text().toStdString(), book.string());
  EXPECT_FALSE(left_path_->isEnabled());
  EXPECT_EQ(left_sheets->currentText(), "一覧");

  ui().right_path->set_state(tk::state::disabled);
  ASSERT_TRUE(drag_and_drop(find<QLineEdit>("right_path"), *one));
  ASSERT_TRUE(spin([&] { return right_sheets->count() == 2; }));
  EXPECT_EQ(status_text()->text(), "R: 2 シートを読み込みました");

  // Two files are L and R in their order, wherever they land; three are refused.
  fs::path other = dir_ / "other.xlsx";
  write_book(other, {{"A", {}}});
  std::unique_ptr<QMimeData> two(files({other, book})), three(files({book, book, book}));
  ASSERT_TRUE(drag_and_drop(find<QPushButton>("browse_right"), *two));
  ASSERT_TRUE(spin([&] { return left_sheets->count() == 1; }));
  EXPECT_EQ(left_path_->text().toStdString(), other.string());
  EXPECT_EQ(right_sheets->count(), 2);
  EXPECT_EQ(status_text()->text(), "L: 1 シート、R: 2 シートを読み込みました");
  ASSERT_TRUE(drag_and_drop(find<QPushButton>("browse_left"), *three));
  ASSERT_TRUE(spin([&] { return status_text()->text().startsWith("ドロップは"); }));
  EXPECT_EQ(left_sheets->count(), 1);

  // Nothing else in the window takes a drop.
  EXPECT_FALSE(drag_and_drop(find<QComboBox>("threshold"), *one));
  auto* target_columns = find<QLineEdit>("target_columns");
  QMimeData text;
  text.setText("B");
  drag_and_drop(target_columns, text);
  spin([] { return false; }, 50);
  EXPECT_TRUE(status_text()->text().startsWith("ドロップは"));
}

TEST_F(qt_window_test, ACancelledRunLeavesTheOldReportAndGivesTheWindowBack) {
  sheet_rows rows = {{"id", "name"}};
  for (int i = 0; i < 5000; ++i) rows.push_back({std::to_string(i), "item " + std::to_string(i)});
  fs::path left = dir_ / "left.xlsx", right = dir_ / "right.xlsx", out = dir_ / "report.xlsx";
  write_book(left, {{"Sheet1", rows}});
  write_book(right, {{"Sheet1", rows}});
  std::ofstream(out) << "the report of an earlier day";
  std::atomic<bool> reached = false;
  run_ = [&](const comparison_request& request, table_names& names) {
    comparison_request held = request;
    held.on_progress = [&](const progress& p) {
      request.on_progress(p);
      if (p.step != run_step::comparing || reached.exchange(true)) return;
      for (int i = 0; i < 10000 && !request.cancel.stop_requested(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    return compare_workbooks(held, names);
  };
  dialog_answerer user;
  user.paths = {left.string(), right.string()};
  find<QPushButton>("browse_left")->click();
  find<QPushButton>("browse_right")->click();
  find<QPushButton>("add_pair")->click();
  user.paths = {out.string()};
  find<QPushButton>("submit")->click();
  auto* cancel = find<QPushButton>("cancel");
  ASSERT_TRUE(spin([&] { return reached && cancel->isVisible(); }));
  EXPECT_TRUE(find<QWidget>("status")->findChild<QProgressBar*>()->isVisible());
  cancel->click();
  EXPECT_EQ(status_text()->text(), "中止しています…");
  ASSERT_TRUE(spin([this] { return !window().job_running(); }));

  EXPECT_EQ(status_text()->text(), "中止しました。レポートは書き込んでいません");
  EXPECT_EQ(user.box_texts.size(), 1u);  // whether to replace the old report; no outcome box
  EXPECT_EQ(slurp(out), "the report of an earlier day");
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) entries += e.path().extension() != ".log";
  EXPECT_EQ(entries, 3u) << "a file was left behind";
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_TRUE(find<QPushButton>("submit")->isEnabled());
  EXPECT_TRUE(find<QComboBox>("pair_list")->isEnabled());
}

using qt_window_death_test = qt_window_test;

TEST_F(qt_window_death_test, ClosingTheWindowEndsTheProcessWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(root_->close(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rowlark::testing

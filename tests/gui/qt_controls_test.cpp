// The window's drop-downs and status line on real Qt widgets, as a user meets them: a popup opened
// and picked from, a long text hovered, selected and copied, a link clicked.
#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>

#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gui/qt_fixture.h"
#include "xlsx/read/reader.h"

namespace rowlark::testing {
namespace {

using qt_controls_test = qt_test;

// Opens `box`'s popup and counts the lines that show whole in it.
int rows_in_open_popup(QComboBox* box) {
  box->showPopup();
  QAbstractItemView* view = box->view();
  if (!spin([&] { return view->isVisible(); })) return -1;
  QRect area = view->viewport()->rect();
  int rows = 0;
  for (int i = 0; i < box->count(); ++i) {
    QRect r = view->visualRect(box->model()->index(i, 0));
    rows += r.top() >= area.top() && r.bottom() <= area.bottom();
  }
  EXPECT_TRUE(box->screen()->availableGeometry().contains(view->window()->geometry()))
      << "the popup leaves the screen";
  box->hidePopup();
  return rows;
}

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, held,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void click(QWidget* w, QPoint at) {
  mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
  mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// The mouse pressed at `from` and let go at `to`, as in selecting text.
void drag_select(QWidget* w, QPoint from, QPoint to) {
  mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
  mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
  mouse(w, QEvent::MouseMove, to, Qt::LeftButton);
  mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, k, mods);
  QApplication::sendEvent(w, &press);
}

// The tooltip that shows when the pointer rests on `w`, as plain text; empty when none shows.
QString tooltip_shown_over(QWidget* w) {
  QPoint at = w->rect().center();
  QHelpEvent hover(QEvent::ToolTip, at, w->mapToGlobal(at));
  QApplication::sendEvent(w, &hover);
  QLabel* tip = nullptr;
  spin([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == "qtooltip_label" && top->isVisible())
        tip = qobject_cast<QLabel*>(top);
    return tip != nullptr;
  });
  if (!tip) return {};
  EXPECT_LE(tip->width(), w->screen()->availableGeometry().width()) << "wider than the screen";
  if (!Qt::mightBeRichText(tip->text())) return tip->text();  // as the tooltip takes it
  QTextDocument doc;
  doc.setHtml(tip->text());
  return doc.toPlainText().remove(QChar(0x200b));  // the breaks it may take inside a path
}

TEST_F(qt_controls_test, EveryDropDownOpensWithAtMostEightLines) {
  ui().left_sheets->set_values({"L"});
  ui().left_sheets->select(0);
  ui().right_sheets->set_values({"R"});
  ui().right_sheets->select(0);
  auto* add = find<QPushButton>("add_pair");
  for (int i = 0; i < 32; ++i) add->click();
  ui().left_sheets->set_values({"一覧", "Sheet2", "Sheet3"});
  std::vector<std::string> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back("Sheet" + std::to_string(i));
  ui().right_sheets->set_values(nine);

  struct {
    const char* name;
    int lines, shown;
  } cases[] = {
      {"threshold", 19, 8},
      {"pair_list", 32, 8},
      {"right_sheets", 9, 8},
      {"left_sheets", 3, 3},  // a short list shows all of its lines
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* box = find<QComboBox>(c.name);
    ASSERT_EQ(box->count(), c.lines);
    EXPECT_EQ(rows_in_open_popup(box), c.shown);
  }
}

TEST_F(qt_controls_test, ALinePickedInTheOpenedPopupIsTheThreshold) {
  auto* threshold = find<QComboBox>("threshold");
  auto* target_columns = find<QLineEdit>("target_columns");
  threshold->showPopup();
  QAbstractItemView* view = threshold->view();
  ASSERT_TRUE(spin([&] { return view->isVisible(); }));
  // The popup takes no release that comes as quickly as that of the click that opened it.
  idle(QApplication::doubleClickInterval() + 100);
  int row = threshold->findText("0.50");
  view->scrollTo(threshold->model()->index(row, 0));
  click(view->viewport(), view->visualRect(threshold->model()->index(row, 0)).center());
  ASSERT_TRUE(spin([&] { return !view->isVisible(); }));
  EXPECT_EQ(threshold->currentText(), "0.50");
  EXPECT_FALSE(target_columns->isEnabled());  // the window heard of the pick
}

TEST_F(qt_controls_test, ALongFailureKeepsItsHeadAndTailOnTheLineAndAllOfItInTheTooltip) {
  // The reader names the file first and says what is wrong with it last.
  std::filesystem::path folder = dir_ / std::string(150, 'f') / "<b>";
  std::filesystem::create_directories(folder);
  std::filesystem::path junk = folder / "notes.xlsx";
  std::ofstream(junk) << "not a workbook";
  QString reason;
  try {
    read_xlsx(junk);
  } catch (const std::exception& e) {
    reason = QString::fromStdString(e.what());
  }
  ASSERT_GT(reason.size(), 150);
  window().on_drop_left({{junk.string()}, false});

  QLabel* line = status_text();
  QString prefix = "L を開けませんでした: ";
  EXPECT_TRUE(line->text().startsWith(prefix + reason.left(10))) << line->text().toStdString();
  EXPECT_TRUE(line->text().contains(" … "));
  EXPECT_TRUE(line->text().endsWith(reason.right(10))) << line->text().toStdString();
  EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width());

  QString tip = tooltip_shown_over(line);
  EXPECT_TRUE(tip.startsWith(prefix + reason)) << tip.toStdString();  // "<b>" as itself
}

TEST_F(qt_controls_test, TheLinesTextCanBeSelectedAndCopiedByMouseAndByKeyboard) {
  QLabel* line = status_text();
  QString text = line->text();
  ASSERT_FALSE(text.isEmpty());
  int end = line->fontMetrics().horizontalAdvance(text);
  drag_select(line, QPoint(1, line->height() / 2), QPoint(end + 10, line->height() / 2));
  EXPECT_EQ(line->selectedText(), text);
  EXPECT_TRUE(line->hasFocus() || !root_->isActiveWindow()) << "a click gives it the focus";

  line->setFocus();
  key(line, Qt::Key_Home);
  EXPECT_FALSE(line->hasSelectedText());
  key(line, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(line->selectedText(), text);
  QGuiApplication::clipboard()->clear();
  key(line, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
}

TEST_F(qt_controls_test, TheLinksStillClickWhereTheTextCanBeSelected) {
  tk::window& w = kit_->create_window();
  tk::status_line& status = w.add_status_line("other_status", "other_cancel", "Cancel");
  status.grid({0, 0, 1, 0, 0});
  std::vector<std::string> followed;
  status.on_link([&](const std::string& target) { followed.push_back(target); });
  status.set_text_with_link("完了: ", "…/report.xlsx", "/data/out/report.xlsx");
  auto* line = find<QLabel>("other_status_text");
  ASSERT_NE(line, nullptr);
  line->window()->resize(400, line->window()->height());
  line->window()->show();
  ASSERT_TRUE(spin([&] { return line->isVisible(); }));

  QFontMetrics fm = line->fontMetrics();
  int text_end = fm.horizontalAdvance("完了: ");
  int link_middle = text_end + fm.horizontalAdvance("…/report.xlsx") / 2;
  int y = line->height() / 2;
  drag_select(line, QPoint(1, y), QPoint(text_end - 2, y));  // selecting the text follows nothing
  EXPECT_TRUE(followed.empty());
  EXPECT_FALSE(line->selectedText().isEmpty());
  click(line, QPoint(link_middle, y));
  EXPECT_EQ(followed, std::vector<std::string>{"/data/out/report.xlsx"});
  w.destroy();
}

}  // namespace
}  // namespace rowlark::testing

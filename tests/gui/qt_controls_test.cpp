// The window's drop-downs and status line on real Qt widgets, as a user meets them: a popup opened
// and picked from, a long text hovered, selected and copied, a link clicked.
#include <QAbstractItemView>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gui/qt_fixture.h"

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

void click(QWidget* w, QPoint at) {
  QPointF global = w->mapToGlobal(QPointF(at));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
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

}  // namespace
}  // namespace rowlark::testing

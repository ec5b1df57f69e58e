// Drags over the real window, handed to Qt where the window system hands them (the platform
// layer), so that the window's own widgets get the events Qt routes for a real drag: one that
// enters over other controls and crosses them before it reaches a path field or a Browse button.
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>
#include <QComboBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QWindow>

#include <memory>

#include <gtest/gtest.h>

#include "tests/gui/qt_fixture.h"
#include "xlsx/model/workbook.h"
#include "xlsx/write/writer.h"

namespace rowlark::testing {
namespace {

namespace fs = std::filesystem;

class qt_drag_test : public qt_test {
 protected:
  void SetUp() override {
    qt_test::SetUp();
    book_ = dir_ / "二枚.xlsx";
    write_book(book_, {{"一覧", {{"a"}}}, {"Sheet2", {}}});
    data_.setUrls({QUrl::fromLocalFile(QString::fromStdString(book_.string()))});
  }
  void TearDown() override {
    leave();
    qt_test::TearDown();
  }

  // The pointer, with the drag, over `w`'s centre: the window's answer.
  QPlatformDragQtResponse drag_over(QWidget* w) {
    return QWindowSystemInterface::handleDrag(root_->windowHandle(), &data_, centre_of(w),
                                              Qt::CopyAction | Qt::MoveAction, Qt::LeftButton,
                                              Qt::NoModifier);
  }
  QPlatformDropQtResponse drop_on(QWidget* w) {
    return QWindowSystemInterface::handleDrop(root_->windowHandle(), &data_, centre_of(w),
                                              Qt::CopyAction | Qt::MoveAction, Qt::LeftButton,
                                              Qt::NoModifier);
  }
  // The drag leaves the window, or is given up.
  void leave() {
    if (root_ && root_->windowHandle())
      QWindowSystemInterface::handleDrag(root_->windowHandle(), nullptr, QPoint(), Qt::IgnoreAction,
                                         Qt::NoButton, Qt::NoModifier);
  }

  fs::path book_;
  QMimeData data_;
};

TEST_F(qt_drag_test, ADragEnteringOverOtherControlsIsTakenWhereItIsDropped) {
  auto* left_path = find<QLineEdit>("left_path");
  auto* left_sheets = find<QComboBox>("left_sheets");
  // The field for target columns takes drops of its own (typed text); the lists do not.
  EXPECT_FALSE(drag_over(find<QComboBox>("threshold")).isAccepted());
  EXPECT_FALSE(drag_over(find<QLineEdit>("target_columns")).isAccepted());
  EXPECT_FALSE(drag_over(find<QComboBox>("pair_list")).isAccepted());
  EXPECT_TRUE(drag_over(left_path).isAccepted());
  EXPECT_TRUE(drop_on(left_path).isAccepted());
  ASSERT_TRUE(spin([&] { return left_sheets->count() == 2; }));
  EXPECT_EQ(left_path->text().toStdString(), book_.string());
  EXPECT_EQ(status_text()->text(), "L: 2 シートを読み込みました");
}

TEST_F(qt_drag_test, ADropOverAControlThatTakesNoneIsRefusedAndTakesNothing) {
  auto* left_path = find<QLineEdit>("left_path");
  for (const char* name : {"threshold", "submit", "target_columns", "status_text"}) {
    SCOPED_TRACE(name);
    QWidget* w = find<QWidget>(name);
    EXPECT_TRUE(drag_over(left_path).isAccepted());  // over a receiver first, then away
    EXPECT_FALSE(drag_over(w).isAccepted());
    EXPECT_FALSE(drop_on(w).isAccepted());
    idle(50);
    EXPECT_TRUE(left_path->text().isEmpty());
    EXPECT_TRUE(find<QLineEdit>("target_columns")->text().isEmpty());  // not typed into either
  }
  EXPECT_EQ(status_text()->text(), "L と R のブックを Browse かドロップで選んでください");
}

TEST_F(qt_drag_test, ADisabledBrowseButtonStillReceivesTheDropThroughTheWindow) {
  auto* browse_right = find<QPushButton>("browse_right");
  ui().left_sheets->set_values({"L"});
  ui().left_sheets->select(0);
  ui().right_sheets->set_values({"R"});
  ui().right_sheets->select(0);
  find<QPushButton>("add_pair")->click();  // while pairs are listed, the Browse buttons are not
  ASSERT_FALSE(browse_right->isEnabled());
  EXPECT_FALSE(drag_over(find<QComboBox>("right_sheets")).isAccepted());
  EXPECT_TRUE(drag_over(browse_right).isAccepted());
  EXPECT_TRUE(drop_on(browse_right).isAccepted());
  // The drop reaches the button's side, which keeps its file while pairs name its sheets.
  ASSERT_TRUE(spin([&] { return !status_text()->text().startsWith("ペア 1 個"); }));
  EXPECT_EQ(status_text()->text().toStdString(),
            "ペアがあるあいだは R のファイルを変えられません（Del で全ペアを削除）");
}

}  // namespace
}  // namespace rowlark::testing

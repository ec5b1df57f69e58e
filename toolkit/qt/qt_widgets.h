// The Qt widgets behind the toolkit's controls: sizes in characters, Enter on buttons, and drops
// routed through the window to the control under the pointer.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

#include "toolkit/toolkit.h"

class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMimeData;

namespace rowlark::tk {

inline QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

inline std::string ss(const QString& s) {
  return s.toStdString();
}

int digit_width(const QWidget& w);

// The subclasses open up initStyleOption, so a width in characters gets the same frame, margins
// and arrow that the style adds to the widget's own size hint.
class line_edit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  int width_for(int chars) const;
};

class combo_box : public QComboBox {
 public:
  using QComboBox::QComboBox;
  int width_for(int chars) const;
};

class push_button : public QPushButton {
 public:
  using QPushButton::QPushButton;
  int width_for(int chars) const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

// Marks a widget as a drop target and holds its handler.
class drop_receiver : public QObject {
 public:
  drop_receiver(QWidget* target, std::function<void(const dropped&)> handler);
  std::function<void(const dropped&)> handler;
};

// What the toolkit makes of dropped data: the local files, and whether anything else came along.
dropped read_drop(const QMimeData& data);

// The main window's own widget. A disabled control gets no drag events of its own, so the window
// takes every drag and hands a drop to the receiver of the control under the pointer.
class root_widget : public QWidget {
 public:
  root_widget();
  std::function<void()> close_handler;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  drop_receiver* receiver_at(const QPoint& pos) const;
};

}  // namespace rowlark::tk

#include "toolkit/qt/qt_widgets.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QUrl>

namespace rowlark::tk {

int digit_width(const QWidget& w) {
  return w.fontMetrics().horizontalAdvance(QLatin1Char('0'));
}

int line_edit::width_for(int chars) const {
  constexpr int inner_margin = 2;  // QLineEdit's own space on either side of the text
  QStyleOptionFrame opt;
  initStyleOption(&opt);
  QMargins tm = textMargins(), cm = contentsMargins();
  int w = chars * digit_width(*this) + 2 * inner_margin + tm.left() + tm.right() + cm.left() +
          cm.right();
  return style()
      ->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(w, sizeHint().height()), this)
      .width();
}

int combo_box::width_for(int chars) const {
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  QSize content(chars * digit_width(*this), fontMetrics().height());
  return style()->sizeFromContents(QStyle::CT_ComboBox, &opt, content, this).width();
}

int push_button::width_for(int chars) const {
  QStyleOptionButton opt;
  initStyleOption(&opt);
  opt.text.clear();  // no minimum text-button width: the width asked for is the width
  QSize content(chars * digit_width(*this), fontMetrics().height());
  return style()->sizeFromContents(QStyle::CT_PushButton, &opt, content, this).width();
}

// A button that is no dialog's default ignores Enter in Qt; here Enter clicks it as Space does,
// without making it a default button (which would change how it is drawn and sized).
void push_button::keyPressEvent(QKeyEvent* e) {
  bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    e->accept();
    click();
    return;
  }
  QPushButton::keyPressEvent(e);
}

drop_receiver::drop_receiver(QWidget* target, std::function<void(const dropped&)> h)
    : QObject(target), handler(std::move(h)) {}

dropped read_drop(const QMimeData& data) {
  dropped d;
  if (!data.hasUrls()) {
    d.other = true;
    return d;
  }
  for (const QUrl& url : data.urls()) {
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
      d.files.push_back(ss(url.toLocalFile()));
    else
      d.other = true;
  }
  return d;
}

root_widget::root_widget() {
  setAcceptDrops(true);
}

void root_widget::closeEvent(QCloseEvent* e) {
  if (!close_handler) return e->accept();
  e->ignore();
  close_handler();
}

// The classes here have no meta-object of their own (no moc), so findChild and qobject_cast
// cannot tell a receiver from any other child: dynamic_cast can.
drop_receiver* root_widget::receiver_at(const QPoint& pos) const {
  for (QWidget* w = childAt(pos); w && w != this; w = w->parentWidget())
    for (QObject* child : w->children())
      if (auto* r = dynamic_cast<drop_receiver*>(child)) return r;
  return nullptr;
}

// Qt sends a drag's moves and its drop only to the widget that took its entry, so the window
// takes the entry wherever the drag comes in, and answers over each control on the way: over a
// receiver it takes any drop, whatever it holds (the handler says why it refuses one), elsewhere
// none. Each answer holds for the pointer's own point only, so every move is asked again.
void root_widget::dragEnterEvent(QDragEnterEvent* e) {
  e->acceptProposedAction();  // a move follows at once, and answers for the point
}

void root_widget::dragMoveEvent(QDragMoveEvent* e) {
  QRect here(e->position().toPoint(), QSize(1, 1));
  if (receiver_at(e->position().toPoint())) {
    e->acceptProposedAction();
    e->accept(here);
  } else {
    e->ignore(here);
  }
}

// The handler runs once the drop has returned: the source of a drag waits for the drop to end,
// and reading a workbook takes a while.
void root_widget::dropEvent(QDropEvent* e) {
  drop_receiver* r = receiver_at(e->position().toPoint());
  if (!r || !e->mimeData()) return e->ignore();
  e->acceptProposedAction();
  QMetaObject::invokeMethod(
      r, [r, d = read_drop(*e->mimeData())] { r->handler(d); }, Qt::QueuedConnection);
}

}  // namespace rowlark::tk

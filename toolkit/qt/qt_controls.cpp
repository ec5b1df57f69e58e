#include "toolkit/qt/qt_controls.h"

#include <QLabel>
#include <QProgressBar>
#include <QSizePolicy>

#include <algorithm>
#include <cmath>

namespace rowlark::tk {

void tab_chain::place(const grid_cell& cell, std::vector<QPointer<QWidget>> widgets) {
  entry e{cell.row, cell.col, std::move(widgets)};
  auto after = std::upper_bound(entries_.begin(), entries_.end(), e, [](auto& a, auto& b) {
    return std::pair(a.row, a.col) < std::pair(b.row, b.col);
  });
  entries_.insert(after, std::move(e));
  QWidget* previous = nullptr;
  for (const entry& placed : entries_)
    for (const QPointer<QWidget>& w : placed.widgets) {
      if (!w) continue;
      if (previous) QWidget::setTabOrder(previous, w);
      previous = w;
    }
}

void qt_text_field::set_state(state s) {
  state_ = s;
  if (!edit_) return;
  edit_->setReadOnly(s != state::normal);
  edit_->setEnabled(s != state::disabled);
}

std::string qt_text_field::text() const {
  return edit_ ? ss(edit_->text()) : std::string();
}

void qt_text_field::clear() {
  if (edit_ && state_ == state::normal) edit_->clear();
}

void qt_text_field::insert_front(const std::string& text) {
  if (edit_ && state_ == state::normal) edit_->setText(qs(text) + edit_->text());
}

void qt_button::set_state(state s) {
  state_ = s;
  if (button_) button_->setEnabled(s != state::disabled);
}

void qt_button::on_click(std::function<void()> handler) {
  if (button_) QObject::connect(button_, &QPushButton::clicked, button_, std::move(handler));
}

qt_dropdown::qt_dropdown(combo_box* c, placement at) : qt_control(c, at), combo_(c) {
  state_ = state::readonly;
}

void qt_dropdown::set_state(state s) {
  state_ = s;
  if (combo_) combo_->setEnabled(s != state::disabled);
}

void qt_dropdown::set_values(const std::vector<std::string>& lines) {
  if (!combo_) return;
  QString keep = combo_->currentText();
  combo_->clear();
  for (const auto& l : lines) combo_->addItem(qs(l));
  combo_->setCurrentIndex(combo_->findText(keep, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

std::vector<std::string> qt_dropdown::values() const {
  std::vector<std::string> v;
  if (combo_)
    for (int i = 0; i < combo_->count(); ++i) v.push_back(ss(combo_->itemText(i)));
  return v;
}

void qt_dropdown::set_text(const std::string& text) {
  if (combo_)
    combo_->setCurrentIndex(combo_->findText(qs(text), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

std::string qt_dropdown::text() const {
  return combo_ ? ss(combo_->currentText()) : std::string();
}

void qt_dropdown::select(int position) {
  if (combo_ && position >= 0 && position < combo_->count()) combo_->setCurrentIndex(position);
}

int qt_dropdown::current() const {
  return combo_ ? combo_->currentIndex() : -1;
}

void qt_dropdown::on_select(std::function<void()> handler) {
  if (combo_)
    QObject::connect(combo_, &QComboBox::activated, combo_, [h = std::move(handler)](int) { h(); });
}

namespace {

constexpr int bar_chars = 12;
constexpr int bar_steps = 1000;

}  // namespace

qt_status_line::qt_status_line(QWidget* row, placement at, const std::string& cancel_name,
                               const std::string& cancel_text)
    : qt_control(row, at),
      label_(new QLabel(row)),
      bar_(new QProgressBar(row)),
      cancel_widget_(new push_button(qs(cancel_text), row)) {
  auto* box = new QHBoxLayout(row);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(3);
  label_->setObjectName(row->objectName() + "_text");
  label_->setTextFormat(Qt::PlainText);
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar_->setRange(0, bar_steps);
  bar_->setTextVisible(false);
  bar_->setFixedWidth(bar_chars * digit_width(*bar_));
  cancel_widget_->setObjectName(qs(cancel_name));
  cancel_widget_->setAutoDefault(false);
  cancel_widget_->setFixedWidth(cancel_widget_->sizeHint().width());
  bar_->hide();
  cancel_widget_->hide();
  // The row is as high with them as without, so the window keeps its height.
  row->setFixedHeight(std::max({cancel_widget_->sizeHint().height(), bar_->sizeHint().height(),
                                label_->sizeHint().height()}));
  box->addWidget(label_, 1);
  box->addWidget(bar_);
  box->addWidget(cancel_widget_);
  cancel_ = std::make_unique<qt_button>(cancel_widget_, placement{});
}

// The row fills its cells, where the other controls sit centred at their own size.
void qt_status_line::grid(const grid_cell& c) {
  if (!widget_ || !at_.grid) return;
  auto* box = new QHBoxLayout;
  box->setContentsMargins(c.padx, c.pady, c.padx, c.pady);
  box->setSpacing(0);
  box->addWidget(widget_);
  at_.grid->addLayout(box, c.row, c.col, 1, c.colspan);
  if (at_.chain)
    at_.chain->place(c, {QPointer<QWidget>(label_), QPointer<QWidget>(cancel_widget_)});
}

void qt_status_line::set_state(state s) {
  state_ = s;
  if (label_) label_->setEnabled(s != state::disabled);
}

// The tooltip tells texts from outside (a reader's reason, a path): it is marked up, so that a
// "<" in them shows as itself where Qt would take the text for markup, keeps their line breaks,
// and wraps within the screen, a path at its separators too.
void qt_status_line::set_tooltip(const std::string& text) {
  if (!widget_) return;
  QString html = qs(text).toHtmlEscaped();
  html.replace('/', QStringLiteral("/\u200b")).replace('\\', QStringLiteral("\\\u200b"));
  widget_->setToolTip("<p style=\"white-space: pre-wrap\">" + html + "</p>");
}

void qt_status_line::set_text(const std::string& text) {
  text_ = text;
  link_.clear();
  target_.clear();
  show();
}

void qt_status_line::set_text_with_link(const std::string& text, const std::string& link,
                                        const std::string& target) {
  text_ = text;
  link_ = link;
  target_ = target;
  show();
}

// A link makes the label rich text that Tab reaches; a plain text keeps it out of the tab chain,
// and a click gives it the focus for selecting with the keyboard.
void qt_status_line::show() {
  if (!label_) return;
  constexpr Qt::TextInteractionFlags selectable =
      Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
  if (link_.empty()) {
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(selectable);
    label_->setFocusPolicy(Qt::ClickFocus);
    label_->setText(qs(text_));
    return;
  }
  label_->setTextFormat(Qt::RichText);
  label_->setTextInteractionFlags(selectable | Qt::LinksAccessibleByMouse |
                                  Qt::LinksAccessibleByKeyboard);
  label_->setFocusPolicy(Qt::StrongFocus);
  label_->setText(qs(text_).toHtmlEscaped() + "<a href=\"link\">" + qs(link_).toHtmlEscaped() +
                  "</a>");
}

void qt_status_line::on_link(std::function<void(const std::string& target)> handler) {
  if (label_)
    QObject::connect(label_, &QLabel::linkActivated, label_,
                     [this, h = std::move(handler)](const QString&) { h(target_); });
}

void qt_status_line::show_progress(std::optional<double> fraction) {
  if (!bar_ || !cancel_widget_) return;
  if (fraction) {
    bar_->setRange(0, bar_steps);
    bar_->setValue(static_cast<int>(std::lround(std::clamp(*fraction, 0.0, 1.0) * bar_steps)));
  } else {
    bar_->setRange(0, 0);  // Qt draws a busy bar
  }
  bar_->show();
  cancel_widget_->show();
}

void qt_status_line::hide_progress() {
  if (bar_) bar_->hide();
  if (cancel_widget_) cancel_widget_->hide();
}

}  // namespace rowlark::tk

// The toolkit's controls over Qt widgets: each holds its widget weakly, so a control outlives a
// destroyed window harmlessly, and places it on the window's grid and in its tab chain.
#pragma once

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "toolkit/qt/qt_widgets.h"
#include "toolkit/toolkit.h"

class QLabel;
class QProgressBar;

namespace rowlark::tk {

// The focus order of the window's controls: by grid cell, row by row and left to right.
class tab_chain {
 public:
  void place(const grid_cell& cell, std::vector<QPointer<QWidget>> widgets);

 private:
  struct entry {
    int row, col;
    std::vector<QPointer<QWidget>> widgets;
  };
  std::vector<entry> entries_;
};

// What the window gives each control: the grid to be placed on and the tab chain to join.
struct placement {
  QPointer<QGridLayout> grid;
  tab_chain* chain = nullptr;
};

template <class Base>
class qt_control : public Base {
 public:
  qt_control(QWidget* w, placement at) : widget_(w), at_(at) {}

  void grid(const grid_cell& c) override {
    if (!widget_ || !at_.grid) return;
    auto* box = new QHBoxLayout;
    box->setContentsMargins(c.padx, c.pady, c.padx, c.pady);
    box->setSpacing(0);
    box->addWidget(widget_);
    at_.grid->addLayout(box, c.row, c.col, 1, c.colspan, Qt::AlignCenter);
    if (at_.chain) at_.chain->place(c, {widget_});
  }
  state get_state() const override { return state_; }
  void set_tooltip(const std::string& text) override {
    if (widget_) widget_->setToolTip(qs(text));
  }
  // The window routes the drop (see root_widget); the widget's own drop handling is switched
  // off, so that a text field does not take a dropped path as typed text.
  void on_drop(std::function<void(const dropped&)> handler) override {
    if (!widget_) return;
    widget_->setAcceptDrops(false);
    new drop_receiver(widget_, std::move(handler));
  }

 protected:
  QPointer<QWidget> widget_;
  placement at_;
  state state_ = state::normal;
};

class qt_text_field : public qt_control<text_field> {
 public:
  qt_text_field(line_edit* e, placement at) : qt_control(e, at), edit_(e) {}
  void set_state(state s) override;
  std::string text() const override;
  void clear() override;
  void insert_front(const std::string& text) override;

 private:
  QPointer<line_edit> edit_;
};

class qt_button : public qt_control<button> {
 public:
  qt_button(push_button* b, placement at) : qt_control(b, at), button_(b) {}
  void set_state(state s) override;
  void on_click(std::function<void()> handler) override;

 private:
  QPointer<push_button> button_;
};

class qt_dropdown : public qt_control<dropdown> {
 public:
  qt_dropdown(combo_box* c, placement at);
  void set_state(state s) override;
  void set_values(const std::vector<std::string>& lines) override;
  std::vector<std::string> values() const override;
  void set_text(const std::string& text) override;
  std::string text() const override;
  void select(int position) override;
  int current() const override;
  void on_select(std::function<void()> handler) override;

 private:
  QPointer<combo_box> combo_;
};

// A label, a progress bar and the Cancel button in a row of their own. The label takes no width
// of its own, so no text can widen the fixed-size window; the row is as high as the button, so
// showing the bar and the button moves nothing but the label's right edge. Its text can be
// selected and copied, by mouse and by keyboard, and its tooltip shows any text whole.
class qt_status_line : public qt_control<status_line> {
 public:
  qt_status_line(QWidget* row, placement at, const std::string& cancel_name,
                 const std::string& cancel_text);
  void grid(const grid_cell& c) override;
  void set_state(state s) override;
  void set_tooltip(const std::string& text) override;
  void set_text(const std::string& text) override;
  void set_text_with_link(const std::string& text, const std::string& link,
                          const std::string& target) override;
  std::string text() const override { return text_; }
  std::string link() const override { return link_; }
  std::string link_target() const override { return target_; }
  void on_link(std::function<void(const std::string& target)> handler) override;
  void show_progress(std::optional<double> fraction) override;
  void hide_progress() override;
  button& cancel_button() override { return *cancel_; }

 private:
  void show();

  QPointer<QLabel> label_;
  QPointer<QProgressBar> bar_;
  QPointer<push_button> cancel_widget_;
  std::unique_ptr<qt_button> cancel_;
  std::string text_, link_, target_;
};

}  // namespace rowlark::tk

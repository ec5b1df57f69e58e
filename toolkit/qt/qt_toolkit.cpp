#include "toolkit/qt/qt_toolkit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QThread>

namespace rowlark::tk {

namespace {

QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

std::string ss(const QString& s) {
  return s.toStdString();
}

int digit_width(const QWidget& w) {
  return w.fontMetrics().horizontalAdvance(QLatin1Char('0'));
}

// The subclasses only open up initStyleOption, so a width in characters gets the same frame,
// margins and arrow that the style adds to the widget's own size hint.
class line_edit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  int width_for(int chars) const {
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
};

class combo_box : public QComboBox {
 public:
  using QComboBox::QComboBox;
  int width_for(int chars) const {
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    QSize content(chars * digit_width(*this), fontMetrics().height());
    return style()->sizeFromContents(QStyle::CT_ComboBox, &opt, content, this).width();
  }
};

class push_button : public QPushButton {
 public:
  using QPushButton::QPushButton;
  int width_for(int chars) const {
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.text.clear();  // no minimum text-button width: the width asked for is the width
    QSize content(chars * digit_width(*this), fontMetrics().height());
    return style()->sizeFromContents(QStyle::CT_PushButton, &opt, content, this).width();
  }
};

class root_widget : public QWidget {
 public:
  std::function<void()> close_handler;

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (!close_handler) return e->accept();
    e->ignore();
    close_handler();
  }
};

template <class Base>
class qt_control : public Base {
 public:
  qt_control(QWidget* w, QGridLayout* grid) : widget_(w), grid_(grid) {}

  void grid(const grid_cell& c) override {
    if (!widget_ || !grid_) return;
    auto* box = new QHBoxLayout;
    box->setContentsMargins(c.padx, c.pady, c.padx, c.pady);
    box->setSpacing(0);
    box->addWidget(widget_);
    grid_->addLayout(box, c.row, c.col, 1, c.colspan, Qt::AlignCenter);
  }
  state get_state() const override { return state_; }

 protected:
  QPointer<QWidget> widget_;
  QPointer<QGridLayout> grid_;
  state state_ = state::normal;
};

class qt_text_field : public qt_control<text_field> {
 public:
  qt_text_field(line_edit* e, QGridLayout* grid) : qt_control(e, grid), edit_(e) {}
  void set_state(state s) override {
    state_ = s;
    if (!edit_) return;
    edit_->setReadOnly(s != state::normal);
    edit_->setEnabled(s != state::disabled);
  }
  std::string text() const override { return edit_ ? ss(edit_->text()) : std::string(); }
  void clear() override {
    if (edit_ && state_ == state::normal) edit_->clear();
  }
  void insert_front(const std::string& text) override {
    if (edit_ && state_ == state::normal) edit_->setText(qs(text) + edit_->text());
  }

 private:
  QPointer<line_edit> edit_;
};

class qt_button : public qt_control<button> {
 public:
  qt_button(push_button* b, QGridLayout* grid) : qt_control(b, grid), button_(b) {}
  void set_state(state s) override {
    state_ = s;
    if (button_) button_->setEnabled(s != state::disabled);
  }
  void on_click(std::function<void()> handler) override {
    if (button_) QObject::connect(button_, &QPushButton::clicked, button_, std::move(handler));
  }

 private:
  QPointer<push_button> button_;
};

class qt_dropdown : public qt_control<dropdown> {
 public:
  qt_dropdown(combo_box* c, QGridLayout* grid) : qt_control(c, grid), combo_(c) {
    state_ = state::readonly;
  }
  void set_state(state s) override {
    state_ = s;
    if (combo_) combo_->setEnabled(s != state::disabled);
  }
  void set_values(const std::vector<std::string>& lines) override {
    if (!combo_) return;
    QString keep = combo_->currentText();
    combo_->clear();
    for (const auto& l : lines) combo_->addItem(qs(l));
    combo_->setCurrentIndex(combo_->findText(keep, Qt::MatchExactly | Qt::MatchCaseSensitive));
  }
  std::vector<std::string> values() const override {
    std::vector<std::string> v;
    if (combo_)
      for (int i = 0; i < combo_->count(); ++i) v.push_back(ss(combo_->itemText(i)));
    return v;
  }
  void set_text(const std::string& text) override {
    if (combo_)
      combo_->setCurrentIndex(
          combo_->findText(qs(text), Qt::MatchExactly | Qt::MatchCaseSensitive));
  }
  std::string text() const override { return combo_ ? ss(combo_->currentText()) : std::string(); }
  void select(int position) override {
    if (combo_ && position >= 0 && position < combo_->count()) combo_->setCurrentIndex(position);
  }
  int current() const override { return combo_ ? combo_->currentIndex() : -1; }
  void on_select(std::function<void()> handler) override {
    if (combo_)
      QObject::connect(combo_, &QComboBox::activated, combo_,
                       [h = std::move(handler)](int) { h(); });
  }

 private:
  QPointer<combo_box> combo_;
};

class qt_window : public window {
 public:
  qt_window() : root_(new root_widget), grid_(new QGridLayout(root_)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(0);
  }
  ~qt_window() override { delete root_; }

  void set_title(const std::string& title) override {
    if (root_) root_->setWindowTitle(qs(title));
  }
  void set_resizable(bool resizable) override {
    if (grid_)
      grid_->setSizeConstraint(resizable ? QLayout::SetDefaultConstraint : QLayout::SetFixedSize);
  }
  bool set_icon(const std::string& ico_path) override {
    if (!root_) return false;
    QImageReader probe(qs(ico_path));
    if (!probe.canRead()) return false;
    QIcon icon(qs(ico_path));
    if (icon.availableSizes().isEmpty()) return false;
    root_->setWindowIcon(icon);
    return true;
  }
  void on_close(std::function<void()> handler) override {
    if (root_) root_->close_handler = std::move(handler);
  }

  text_field& add_text_field(const std::string& name, int width_chars) override {
    auto* e = new line_edit(root_);
    e->setObjectName(qs(name));
    if (width_chars > 0) e->setFixedWidth(e->width_for(width_chars));
    return keep<qt_text_field>(e);
  }
  button& add_button(const std::string& name, const std::string& text, int width_chars) override {
    auto* b = new push_button(qs(text), root_);
    b->setObjectName(qs(name));
    b->setAutoDefault(false);
    b->setFixedWidth(width_chars > 0 ? b->width_for(width_chars) : b->sizeHint().width());
    return keep<qt_button>(b);
  }
  dropdown& add_dropdown(const std::string& name, int width_chars, int rows_shown) override {
    auto* c = new combo_box(root_);
    c->setObjectName(qs(name));
    c->setEditable(false);
    c->setMaxVisibleItems(rows_shown);
    if (width_chars > 0) c->setFixedWidth(c->width_for(width_chars));
    return keep<qt_dropdown>(c);
  }

  void run() override {
    if (!root_) return;
    QObject::connect(root_, &QObject::destroyed, qApp, &QCoreApplication::quit);
    root_->show();
    QApplication::exec();
  }
  void destroy() override {
    delete root_;
    controls_.clear();
  }

  QWidget* widget() const { return root_; }

 private:
  template <class C, class W>
  C& keep(W* w) {
    auto c = std::make_unique<C>(w, grid_);
    C& ref = *c;
    controls_.push_back(std::move(c));
    return ref;
  }

  QPointer<root_widget> root_;
  QPointer<QGridLayout> grid_;
  std::vector<std::unique_ptr<control>> controls_;
};

class qt_toolkit : public toolkit {
 public:
  qt_toolkit() {
    if (!QApplication::instance()) app_ = std::make_unique<QApplication>(argc_, argv_);
  }

  window& create_window() override {
    windows_.push_back(std::make_unique<qt_window>());
    return *windows_.back();
  }

  std::string open_file_dialog() override {
    QFileDialog d(parent());
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFile);
    return chosen(d);
  }

  std::string save_file_dialog(const std::string& default_extension,
                               const std::vector<file_type>& types,
                               const std::string& initial_name) override {
    QFileDialog d(parent());
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    QString suffix = qs(default_extension);
    if (suffix.startsWith('.')) suffix.remove(0, 1);
    d.setDefaultSuffix(suffix);
    QStringList filters;
    for (const auto& t : types) filters << qs(t.label + " (" + t.pattern + ")");
    d.setNameFilters(filters);
    d.selectFile(qs(initial_name));
    return chosen(d);
  }

  void info_box(const std::string& title, const std::string& text) override {
    QMessageBox::information(parent(), qs(title), qs(text));
  }

  void run_on_ui(const std::function<void()>& call) override {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return call();
    QMetaObject::invokeMethod(
        app, [&call] { call(); }, Qt::BlockingQueuedConnection);
  }

 private:
  QWidget* parent() const {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
      if (QWidget* w = (*it)->widget()) return w;
    return nullptr;
  }

  static std::string chosen(QFileDialog& d) {
    if (d.exec() != QDialog::Accepted) return {};
    QStringList files = d.selectedFiles();
    return files.isEmpty() ? std::string() : ss(files.first());
  }

  int argc_ = 1;
  char name_[8] = "rowlark";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  std::vector<std::unique_ptr<qt_window>> windows_;
};

}  // namespace

std::unique_ptr<toolkit> make_qt_toolkit() {
  return std::make_unique<qt_toolkit>();
}

}  // namespace rowlark::tk

#include "toolkit/qt/qt_toolkit.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "toolkit/qt/qt_controls.h"
#include "toolkit/qt/qt_font.h"
#include "toolkit/qt/qt_startup.h"
#include "toolkit/qt/qt_widgets.h"

namespace rowlark::tk {

namespace {

class qt_window : public window {
 public:
  qt_window() : root_(new root_widget), grid_(new QGridLayout(root_)), ticks_(new QTimer(root_)) {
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
    // Fusion, like the macOS style, opens a read-only box as a menu over it (SH_ComboBox_Popup)
    // that grows to all its lines and ignores maxVisibleItems; this style sheet property asks
    // for a list under the box instead, which keeps to it, and leaves the box drawn as before.
    c->setStyleSheet("QComboBox { combobox-popup: 0; }");
    c->setMaxVisibleItems(rows_shown);
    if (width_chars > 0) c->setFixedWidth(c->width_for(width_chars));
    return keep<qt_dropdown>(c);
  }
  status_line& add_status_line(const std::string& name, const std::string& cancel_name,
                               const std::string& cancel_text) override {
    auto* row = new QWidget(root_);
    row->setObjectName(qs(name));
    auto line =
        std::make_unique<qt_status_line>(row, placement{grid_, &chain_}, cancel_name, cancel_text);
    qt_status_line& ref = *line;
    controls_.push_back(std::move(line));
    return ref;
  }

  void start_ticks(std::chrono::milliseconds interval, std::function<void()> tick) override {
    if (!ticks_) return;
    ticks_->disconnect();
    QObject::connect(ticks_, &QTimer::timeout, ticks_, std::move(tick));
    ticks_->start(interval);
  }
  void stop_ticks() override {
    if (ticks_) ticks_->stop();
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
    auto c = std::make_unique<C>(w, placement{grid_, &chain_});
    C& ref = *c;
    controls_.push_back(std::move(c));
    return ref;
  }

  QPointer<root_widget> root_;
  QPointer<QGridLayout> grid_;
  QPointer<QTimer> ticks_;
  tab_chain chain_;
  std::vector<std::unique_ptr<control>> controls_;
};

// Qt's file dialogs save their history, last folder and view to QtProject.conf, among the user's
// settings in the native format, as each one closes; this program keeps no settings, and Qt has
// no switch for it. Those settings are pointed at a folder under the null device, which no one
// can create: the dialogs then find nothing saved and save nothing, quietly. Nothing else here
// uses them. (On Windows they are the registry, which a path does not move.)
void keep_no_dialog_state() {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QStringLiteral("/dev/null/rowlark"));
}

class qt_toolkit : public toolkit {
 public:
  qt_toolkit(int* argc, char** argv) {
    if (!QApplication::instance()) start(argc ? *argc : argc_, argc ? argv : argv_);
    keep_no_dialog_state();
    cover_japanese();
  }

  window& create_window() override {
    windows_.push_back(std::make_unique<qt_window>());
    return *windows_.back();
  }

  std::string open_file_dialog(const std::string& initial_dir) override {
    QFileDialog d(parent());
    open_in(d, initial_dir);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFile);
    return chosen(d);
  }

  std::string save_file_dialog(const std::string& default_extension,
                               const std::vector<file_type>& types, const std::string& initial_name,
                               const std::string& initial_dir) override {
    QFileDialog d(parent());
    open_in(d, initial_dir);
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

  bool open_with_default_app(const std::string& path) override {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(qs(path)));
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

  void start(int& argc, char** argv) {
    if (auto missing = display_missing(argc, argv)) throw no_display("no display: " + *missing);
    std::string program = argc > 0 && argv[0] ? argv[0] : name_;
    startup_messages guard(program.substr(program.rfind('/') + 1), platform_tried(argc, argv));
    app_ = std::make_unique<QApplication>(argc, argv);
  }

  // A folder gone since is no place to open in; the dialog's own choice is.
  static void open_in(QFileDialog& d, const std::string& dir) {
    if (!dir.empty() && QFileInfo(qs(dir)).isDir()) d.setDirectory(qs(dir));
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

std::unique_ptr<toolkit> make_qt_toolkit(int* argc, char** argv) {
  return std::make_unique<qt_toolkit>(argc, argv);
}

}  // namespace rowlark::tk

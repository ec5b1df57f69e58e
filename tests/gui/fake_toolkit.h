// A toolkit without a window system, for the handler tests. It plays the user (dialog answers
// queued by the test) and the user-interface thread: the thread that created it. Calls that a
// background thread hands over with run_on_ui wait in a queue until the test pumps it, and any
// control or dialog touched from another thread fails the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/toolkit.h"

namespace rowlark::testing {

class fake_toolkit;

// What every fake control shares: its name, state, grid cell and the thread check.
template <class Base>
class fake_control : public Base {
 public:
  fake_control(fake_toolkit& kit, std::string control_name, int width, tk::state initial)
      : kit_(kit), name(std::move(control_name)), width_chars(width), state_(initial) {}

  void grid(const tk::grid_cell& c) override {
    touch("grid");
    cell = c;
    placed = true;
  }
  void set_state(tk::state s) override;
  tk::state get_state() const override { return state_; }
  void set_tooltip(const std::string& text) override { tooltip = text; }
  void on_drop(std::function<void(const tk::dropped&)> h) override { drop_handler_ = std::move(h); }
  // The user dropping something on the control, which it takes in any state.
  void drop(const tk::dropped& d) {
    if (drop_handler_) drop_handler_(d);
  }

  fake_toolkit& kit_;
  std::string name;
  int width_chars;
  tk::grid_cell cell;
  bool placed = false;
  std::string tooltip;

 protected:
  void touch(const std::string& what) const;
  tk::state state_;
  std::function<void(const tk::dropped&)> drop_handler_;
};

class fake_text_field : public fake_control<tk::text_field> {
 public:
  using fake_control::fake_control;
  std::string text() const override {
    touch("text");
    return text_;
  }
  void clear() override {
    touch("clear");
    if (state_ == tk::state::normal) text_.clear();
  }
  void insert_front(const std::string& t) override {
    touch("insert");
    if (state_ == tk::state::normal) text_ = t + text_;
  }
  // The user typing, which a field takes only while it is normal.
  void type(const std::string& t) {
    if (state_ == tk::state::normal) text_ += t;
  }

 private:
  std::string text_;
};

class fake_button : public fake_control<tk::button> {
 public:
  using fake_control::fake_control;
  void on_click(std::function<void()> h) override { handler_ = std::move(h); }
  // The user clicking, which a disabled button ignores.
  void click() {
    if (state_ != tk::state::disabled && handler_) handler_();
  }
  std::string label;

 private:
  std::function<void()> handler_;
};

class fake_dropdown : public fake_control<tk::dropdown> {
 public:
  fake_dropdown(fake_toolkit& kit, std::string control_name, int width, int rows)
      : fake_control(kit, std::move(control_name), width, tk::state::readonly), rows_shown(rows) {}
  void set_values(const std::vector<std::string>& lines) override {
    touch("set_values");
    std::string keep = text_;
    lines_ = lines;
    set_text(keep);
  }
  std::vector<std::string> values() const override {
    touch("values");
    return lines_;
  }
  void set_text(const std::string& t) override {
    touch("set_text");
    int at = position_of(t);
    text_ = at < 0 ? std::string() : t;
  }
  std::string text() const override {
    touch("text");
    return text_;
  }
  void select(int i) override {
    touch("select");
    if (i >= 0 && i < static_cast<int>(lines_.size())) text_ = lines_[i];
  }
  int current() const override {
    touch("current");
    return position_of(text_);
  }
  void on_select(std::function<void()> h) override { handler_ = std::move(h); }
  // The user picking a line: only from an enabled list, and the handler follows.
  void pick(const std::string& line) {
    if (state_ == tk::state::disabled || position_of(line) < 0) return;
    text_ = line;
    if (handler_) handler_();
  }
  int rows_shown;

 private:
  int position_of(const std::string& t) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i] == t) return static_cast<int>(i);
    return -1;
  }
  std::vector<std::string> lines_;
  std::string text_;
  std::function<void()> handler_;
};

// Keeps every text it was given, so a test can tell how often the line changed.
class fake_status_line : public fake_control<tk::status_line> {
 public:
  fake_status_line(fake_toolkit& kit, std::string control_name, fake_button& cancel)
      : fake_control(kit, std::move(control_name), 0, tk::state::normal), cancel_(cancel) {}
  void set_text(const std::string& t) override { set_text_with_link(t, "", ""); }
  void set_text_with_link(const std::string& t, const std::string& link,
                          const std::string& target) override {
    touch("set_text");
    text_ = t;
    link_ = link;
    target_ = target;
    shown.push_back(t + link_);
  }
  std::string text() const override { return text_; }
  std::string link() const override { return link_; }
  std::string link_target() const override { return target_; }
  void on_link(std::function<void(const std::string&)> h) override { link_handler_ = std::move(h); }
  void show_progress(std::optional<double> fraction) override {
    touch("show_progress");
    progress_shown = true;
    bar = fraction;
  }
  void hide_progress() override {
    touch("hide_progress");
    progress_shown = false;
  }
  tk::button& cancel_button() override { return cancel_; }
  // The user clicking the link.
  void follow_link() {
    if (!link_.empty() && link_handler_) link_handler_(target_);
  }

  std::vector<std::string> shown;
  bool progress_shown = false;
  std::optional<double> bar;

 private:
  fake_button& cancel_;
  std::string text_, link_, target_;
  std::function<void(const std::string&)> link_handler_;
};

class fake_window : public tk::window {
 public:
  explicit fake_window(fake_toolkit& kit) : kit_(kit) {}
  void set_title(const std::string& t) override { title = t; }
  void set_resizable(bool r) override { resizable = r; }
  // Takes any file that begins as an .ico does, unless the toolkit refuses icons.
  bool set_icon(const std::string& path) override;
  void on_close(std::function<void()> h) override { close_handler = std::move(h); }

  tk::text_field& add_text_field(const std::string& name, int width) override {
    return add<fake_text_field>(text_fields, name, width, tk::state::normal);
  }
  tk::button& add_button(const std::string& name, const std::string& text, int width) override {
    auto& b = add<fake_button>(buttons, name, width, tk::state::normal);
    b.label = text;
    return b;
  }
  tk::dropdown& add_dropdown(const std::string& name, int width, int rows) override {
    return add<fake_dropdown>(dropdowns, name, width, rows);
  }
  tk::status_line& add_status_line(const std::string& name, const std::string& cancel_name,
                                   const std::string& cancel_text) override {
    auto& cancel = add<fake_button>(buttons, cancel_name, 0, tk::state::normal);
    cancel.label = cancel_text;
    order.push_back(name);
    status = std::make_unique<fake_status_line>(kit_, name, cancel);
    return *status;
  }
  void start_ticks(std::chrono::milliseconds every, std::function<void()> h) override {
    tick_interval = every;
    tick_handler = std::move(h);
    ticking = true;
  }
  void stop_ticks() override { ticking = false; }
  // The timer firing once.
  void tick() {
    if (ticking && tick_handler) tick_handler();
  }
  void run() override { ran = true; }
  void destroy() override { destroyed = true; }

  std::string title, icon_asked;
  bool resizable = true, has_icon = false, ran = false, destroyed = false;
  std::function<void()> close_handler;
  std::map<std::string, std::unique_ptr<fake_text_field>> text_fields;
  std::map<std::string, std::unique_ptr<fake_button>> buttons;
  std::map<std::string, std::unique_ptr<fake_dropdown>> dropdowns;
  std::unique_ptr<fake_status_line> status;
  std::vector<std::string> order;  // names in the order they were created
  std::chrono::milliseconds tick_interval{0};
  std::function<void()> tick_handler;
  bool ticking = false;

 private:
  template <class C, class... A>
  C& add(std::map<std::string, std::unique_ptr<C>>& into, const std::string& name, A... args) {
    order.push_back(name);
    auto& slot = into[name];
    slot = std::make_unique<C>(kit_, name, args...);
    return *slot;
  }
  fake_toolkit& kit_;
};

struct save_request {
  std::string extension;
  std::vector<tk::file_type> types;
  std::string initial_name;
  std::string initial_dir;
};

class fake_toolkit : public tk::toolkit {
 public:
  tk::window& create_window() override {
    win = std::make_unique<fake_window>(*this);
    return *win;
  }

  std::string open_file_dialog(const std::string& initial_dir) override {
    note("open_dialog");
    open_dirs.push_back(initial_dir);
    return next(open_answers);
  }
  std::string save_file_dialog(const std::string& ext, const std::vector<tk::file_type>& types,
                               const std::string& initial, const std::string& dir) override {
    note("save_dialog");
    save_requests.push_back({ext, types, initial, dir});
    return next(save_answers);
  }
  void info_box(const std::string& title, const std::string& text) override {
    note("info_box");
    boxes.emplace_back(title, text);
  }
  bool open_with_default_app(const std::string& path) override {
    note("open_app");
    opened.push_back(path);
    return opens;
  }

  void run_on_ui(const std::function<void()>& call) override {
    if (std::this_thread::get_id() == ui_thread) return call();
    std::unique_lock lock(mu_);
    bool done = false;
    queue_.push_back({&call, &done});
    cv_.notify_all();
    cv_.wait(lock, [&] { return done; });
  }

  // Runs handed-over calls on this thread until `until` holds; false on timeout.
  bool pump(const std::function<bool()>& until,
            std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mu_);
    for (;;) {
      while (!queue_.empty()) {
        auto queued = queue_.front();
        queue_.pop_front();
        lock.unlock();
        (*queued.call)();
        lock.lock();
        *queued.done = true;
        cv_.notify_all();
      }
      if (until()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      // `until` may turn true without a call handed over, so look again every few ms.
      cv_.wait_for(lock, std::chrono::milliseconds(2), [&] { return !queue_.empty(); });
    }
  }

  // Every contact with a control or dialog, as "name.what", in order.
  void note(const std::string& what) {
    if (std::this_thread::get_id() != ui_thread)
      ADD_FAILURE() << what << " touched off the user-interface thread";
    else
      events.push_back(what);
    if (on_event) on_event(what);
  }

  std::thread::id ui_thread = std::this_thread::get_id();
  bool refuse_icon = false;  // every icon file counts as unusable
  std::unique_ptr<fake_window> win;
  std::deque<std::string> open_answers, save_answers;  // none left: the user cancels
  std::vector<std::string> open_dirs;                  // the folder each open dialog was to open in
  std::vector<save_request> save_requests;
  std::vector<std::pair<std::string, std::string>> boxes;
  std::vector<std::string> opened;  // files handed to the desktop's default application
  bool opens = true;                // whether the desktop manages to open them
  std::vector<std::string> events;
  std::function<void(const std::string&)> on_event;

 private:
  static std::string next(std::deque<std::string>& answers) {
    if (answers.empty()) return {};
    std::string a = answers.front();
    answers.pop_front();
    return a;
  }
  struct item {
    const std::function<void()>* call;
    bool* done;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<item> queue_;
};

inline bool fake_window::set_icon(const std::string& path) {
  icon_asked = path;
  std::ifstream in(path, std::ios::binary);
  char head[4] = {};
  in.read(head, 4);
  has_icon =
      !kit_.refuse_icon && in && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0;
  return has_icon;
}

template <class Base>
void fake_control<Base>::touch(const std::string& what) const {
  kit_.note(name + "." + what);
}

template <class Base>
void fake_control<Base>::set_state(tk::state s) {
  static const char* names[] = {"normal", "readonly", "disabled"};
  touch(names[static_cast<int>(s)]);
  state_ = s;
}

}  // namespace rowlark::testing

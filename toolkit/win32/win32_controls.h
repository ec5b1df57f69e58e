// The toolkit's controls over Windows' own: EDIT, BUTTON, COMBOBOX, and the status line of a
// read-only EDIT, a SysLink, a progress bar and a BUTTON. Each control holds its windows, which
// its main window owns, and tells that window its natural size and where its windows go.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/toolkit.h"
#include "toolkit/win32/win32_api.h"
#include "toolkit/win32/win32_metrics.h"

namespace rowlark::tk::win32 {

// What a control needs of the main window it is on.
class frame {
 public:
  virtual ~frame() = default;
  virtual HWND hwnd() const = 0;
  virtual const metrics& sizes() const = 0;
  // The control's cell or size changed: the window lays its controls out again.
  virtual void relayout() = 0;
  virtual void set_tip(HWND control, const std::string& text) = 0;
};

// Creates a child window of `parent` named `name` for tools and tests (the window property
// "rowlark.name", a global atom), in the window's font.
HWND create_child(frame& f, HWND parent, const wchar_t* window_class, const std::string& name,
                  DWORD style, DWORD ex_style = 0, const std::wstring& text = {});

// What the main window needs of every control beside the toolkit's interface.
class part {
 public:
  virtual ~part() = default;
  virtual SIZE natural_size() const = 0;
  virtual bool fills() const { return false; }
  virtual void move_to(const RECT& r) = 0;
  // The control's top window, which holds its place among the window's controls.
  virtual HWND top() const = 0;
  // A WM_COMMAND or WM_NOTIFY from one of its windows; true when it was the control's.
  virtual bool command(HWND from, WORD code) = 0;
  virtual bool notify(const NMHDR&) { return false; }
  // The font or DPI changed.
  virtual void refont(HFONT font);

  grid_cell cell;
  bool placed = false;
  std::function<void(const dropped&)> drop;
};

template <class Base>
class basic_control : public Base, public part {
 public:
  basic_control(frame& f, HWND h) : frame_(f), hwnd_(h) {}
  void grid(const grid_cell& c) override {
    cell = c;
    placed = true;
    frame_.relayout();
  }
  state get_state() const override { return state_; }
  void set_tooltip(const std::string& text) override { frame_.set_tip(hwnd_, text); }
  void on_drop(std::function<void(const dropped&)> handler) override { drop = std::move(handler); }
  HWND top() const override { return hwnd_; }
  void move_to(const RECT& r) override;

 protected:
  frame& frame_;
  HWND hwnd_;
  state state_ = state::normal;
};

class win32_text_field : public basic_control<text_field> {
 public:
  win32_text_field(frame& f, const std::string& name, int width_chars);
  SIZE natural_size() const override { return frame_.sizes().edit_size(chars_); }
  bool command(HWND, WORD) override { return false; }
  void set_state(state s) override;
  std::string text() const override;
  void clear() override;
  void insert_front(const std::string& text) override;

 private:
  int chars_;
};

class win32_button : public basic_control<button> {
 public:
  win32_button(frame& f, HWND parent, const std::string& name, const std::string& text,
               int width_chars);
  SIZE natural_size() const override;
  bool command(HWND from, WORD code) override;
  void set_state(state s) override;
  void on_click(std::function<void()> handler) override { click_ = std::move(handler); }

 private:
  int chars_;
  std::function<void()> click_;
};

class win32_dropdown : public basic_control<dropdown> {
 public:
  win32_dropdown(frame& f, const std::string& name, int width_chars, int rows_shown);
  SIZE natural_size() const override;
  void move_to(const RECT& r) override;
  bool command(HWND from, WORD code) override;
  void set_state(state s) override;
  void set_values(const std::vector<std::string>& lines) override;
  std::vector<std::string> values() const override { return lines_; }
  void set_text(const std::string& text) override;
  std::string text() const override;
  void select(int position) override;
  int current() const override;
  void on_select(std::function<void()> handler) override { select_ = std::move(handler); }

 private:
  int chars_, rows_;
  std::vector<std::string> lines_;
  std::function<void()> select_;
};

// Its own window (class "rowlark_status") holds the text, the link, the bar and Cancel, and
// fills its cells. It is as high as Cancel, so showing the bar and Cancel moves nothing else.
class win32_status_line : public basic_control<status_line> {
 public:
  win32_status_line(frame& f, const std::string& name, const std::string& cancel_name,
                    const std::string& cancel_text);
  SIZE natural_size() const override;
  bool fills() const override { return true; }
  void move_to(const RECT& r) override;
  bool command(HWND from, WORD code) override { return cancel_->command(from, code); }
  bool notify(const NMHDR& n) override;
  void refont(HFONT font) override;
  void set_state(state s) override;
  void set_tooltip(const std::string& text) override;
  void set_text(const std::string& text) override;
  void set_text_with_link(const std::string& text, const std::string& link,
                          const std::string& target) override;
  std::string text() const override { return text_; }
  std::string link() const override { return link_; }
  std::string link_target() const override { return target_; }
  void on_link(std::function<void(const std::string& target)> handler) override {
    on_link_ = std::move(handler);
  }
  void show_progress(std::optional<double> fraction) override;
  void hide_progress() override;
  button& cancel_button() override { return *cancel_; }

 private:
  void show();
  void arrange();

  HWND text_box_, link_box_, bar_;
  std::unique_ptr<win32_button> cancel_;
  std::string text_, link_, target_;
  std::function<void(const std::string&)> on_link_;
  bool busy_ = false;
};

// The window class of the status line's own window, registered once.
const wchar_t* status_class();

}  // namespace rowlark::tk::win32

// What the window needs of a desktop toolkit: one main window on a grid, text fields, buttons,
// drop-down lists, the file dialogs, a message box, and a way for a background thread to have a
// call made on the user-interface thread. The front end sees only this; the Qt implementation
// lives in platform/qt/.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace rowlark::tk {

// Text fields use all three; buttons normal and disabled; drop-downs read-only and disabled.
enum class state { normal, readonly, disabled };

// A cell of the window's grid and the space kept around the control, in pixels on each side.
struct grid_cell {
  int row = 0;
  int col = 0;
  int colspan = 1;
  int padx = 0;
  int pady = 0;
};

class control {
 public:
  virtual ~control() = default;
  // Places the control centred in its cell, at its own size.
  virtual void grid(const grid_cell& cell) = 0;
  virtual void set_state(state s) = 0;
  virtual state get_state() const = 0;
};

class text_field : public control {
 public:
  // Readable in any state.
  virtual std::string text() const = 0;
  // Both change the text only while the field is normal, and are ignored otherwise.
  virtual void clear() = 0;
  virtual void insert_front(const std::string& text) = 0;
};

class button : public control {
 public:
  virtual void on_click(std::function<void()> handler) = 0;
};

// Its text is always one of its lines or empty.
class dropdown : public control {
 public:
  // Keeps the current text when it is one of the new lines; otherwise the text reads empty.
  virtual void set_values(const std::vector<std::string>& lines) = 0;
  virtual std::vector<std::string> values() const = 0;
  // Selects the line equal to `text`; with no such line nothing is selected.
  virtual void set_text(const std::string& text) = 0;
  virtual std::string text() const = 0;
  virtual void select(int position) = 0;
  // Position of the current text in the list, -1 when it is none of the lines.
  virtual int current() const = 0;
  // Runs when the user picks a line (not when the program sets one).
  virtual void on_select(std::function<void()> handler) = 0;
};

struct file_type {
  std::string label;    // "Excel files"
  std::string pattern;  // "*.xlsx"
};

// The main window owns its controls; references stay valid until destroy().
class window {
 public:
  virtual ~window() = default;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_resizable(bool resizable) = 0;
  // False when the file is missing or is no usable icon; the window then keeps none.
  virtual bool set_icon(const std::string& ico_path) = 0;
  virtual void on_close(std::function<void()> handler) = 0;

  // `name` identifies the control to tools and tests; widths are in characters of the window's
  // font (its digit width), 0 meaning the control's natural width.
  virtual text_field& add_text_field(const std::string& name, int width_chars) = 0;
  virtual button& add_button(const std::string& name, const std::string& text,
                             int width_chars = 0) = 0;
  virtual dropdown& add_dropdown(const std::string& name, int width_chars, int rows_shown) = 0;

  // Shows the window and runs the event loop until the window is destroyed.
  virtual void run() = 0;
  virtual void destroy() = 0;
};

class toolkit {
 public:
  virtual ~toolkit() = default;
  virtual window& create_window() = 0;

  // Each returns the chosen path, or an empty text when the user cancels.
  virtual std::string open_file_dialog() = 0;
  // Confirms with the user before an existing file is replaced.
  virtual std::string save_file_dialog(const std::string& default_extension,
                                       const std::vector<file_type>& types,
                                       const std::string& initial_name) = 0;
  // Returns once the user has closed the box.
  virtual void info_box(const std::string& title, const std::string& text) = 0;

  // Runs `call` on the user-interface thread and returns when it has finished; from the
  // user-interface thread itself it simply calls it.
  virtual void run_on_ui(const std::function<void()>& call) = 0;
};

// run_on_ui with a result, and with an exception thrown by `f` rethrown in the caller's thread
// rather than loose in the event loop.
template <class F>
auto on_ui(toolkit& tk, F&& f) -> std::invoke_result_t<F&> {
  using result = std::invoke_result_t<F&>;
  std::exception_ptr failure;
  if constexpr (std::is_void_v<result>) {
    tk.run_on_ui([&] {
      try {
        f();
      } catch (...) {
        failure = std::current_exception();
      }
    });
    if (failure) std::rethrow_exception(failure);
  } else {
    result out{};
    tk.run_on_ui([&] {
      try {
        out = f();
      } catch (...) {
        failure = std::current_exception();
      }
    });
    if (failure) std::rethrow_exception(failure);
    return out;
  }
}

}  // namespace rowlark::tk

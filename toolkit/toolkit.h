// What the window needs of a desktop toolkit: one main window on a grid, text fields, buttons,
// drop-down lists, a status line, the file dialogs, a message box, a ticking timer, and a way
// for a background thread to have a call made on the user-interface thread. The front end sees
// only this; the Qt implementation lives in toolkit/qt/.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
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

// What the user dropped on a control: the local files in it, and whether it held anything else
// as well (a folder, a text, a web address).
struct dropped {
  std::vector<std::string> files;
  bool other = false;
};

class control {
 public:
  virtual ~control() = default;
  // Places the control centred in its cell, at its own size.
  virtual void grid(const grid_cell& cell) = 0;
  virtual void set_state(state s) = 0;
  virtual state get_state() const = 0;
  // What the control is for, shown while the pointer rests on it.
  virtual void set_tooltip(const std::string& text) = 0;
  // From now on the control takes whatever is dropped on it, in any state (a disabled control
  // too), and hands it to `handler`; a control without a handler takes no drops.
  virtual void on_drop(std::function<void(const dropped&)> handler) = 0;
};

class text_field : public control {
 public:
  // Readable in any state.
  virtual std::string text() const = 0;
  // Both change the text only while the field is normal, and are ignored otherwise.
  virtual void clear() = 0;
  virtual void insert_front(const std::string& text) = 0;
};

// Enter, Return and the keypad's Enter click a focused button, as Space does.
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

// One line under the grid, spanning it: a short text that may end in a link and, while a job
// runs, a progress bar and a Cancel button beside it. Showing or hiding them moves nothing else.
// The user can select and copy the text. Its tooltip shows any text as it is, line breaks and
// all, and wrapped to the screen.
class status_line : public control {
 public:
  // Replaces the text and drops any link.
  virtual void set_text(const std::string& text) = 0;
  // Replaces the text with `text` followed by `link`, a link to `target`.
  virtual void set_text_with_link(const std::string& text, const std::string& link,
                                  const std::string& target) = 0;
  virtual std::string text() const = 0;  // without the link
  virtual std::string link() const = 0;  // empty when there is none
  virtual std::string link_target() const = 0;
  // Runs with the link's target when the user follows the link.
  virtual void on_link(std::function<void(const std::string& target)> handler) = 0;

  // Shows the progress bar at `fraction` (0 ... 1), or busy without one, and the Cancel button.
  virtual void show_progress(std::optional<double> fraction) = 0;
  virtual void hide_progress() = 0;
  virtual button& cancel_button() = 0;
};

struct file_type {
  std::string label;    // "Excel files"
  std::string pattern;  // "*.xlsx"
};

// The main window owns its controls; references stay valid until destroy(). Tab moves the focus
// through the controls in the order of their grid cells, row by row and left to right.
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
  // The status line and the Cancel button in it, named `cancel_name` and labelled `cancel_text`.
  virtual status_line& add_status_line(const std::string& name, const std::string& cancel_name,
                                       const std::string& cancel_text) = 0;

  // Calls `tick` on the user-interface thread every `interval` until stop_ticks(); a second
  // start replaces the first.
  virtual void start_ticks(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
  virtual void stop_ticks() = 0;

  // Shows the window and runs the event loop until the window is destroyed.
  virtual void run() = 0;
  virtual void destroy() = 0;
};

class toolkit {
 public:
  virtual ~toolkit() = default;
  virtual window& create_window() = 0;

  // Each opens in `initial_dir` when it names a folder, else where the toolkit chooses, and
  // returns the chosen path, or an empty text when the user cancels. Nothing of them is kept
  // once the program ends.
  virtual std::string open_file_dialog(const std::string& initial_dir) = 0;
  // Confirms with the user before an existing file is replaced.
  virtual std::string save_file_dialog(const std::string& default_extension,
                                       const std::vector<file_type>& types,
                                       const std::string& initial_name,
                                       const std::string& initial_dir) = 0;
  // Returns once the user has closed the box.
  virtual void info_box(const std::string& title, const std::string& text) = 0;
  // Opens the file with the desktop's default application for it; false when the desktop could
  // not.
  virtual bool open_with_default_app(const std::string& path) = 0;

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

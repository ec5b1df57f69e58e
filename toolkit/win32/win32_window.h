// The main window over the Windows API: its controls on the grid at the window's DPI, their
// tooltips, drops through WM_DROPFILES, the ticks of a timer, and its close.
#pragma once

#include <memory>
#include <vector>

#include "toolkit/toolkit.h"
#include "toolkit/win32/win32_api.h"

#include <shellapi.h>

#include "toolkit/win32/win32_controls.h"
#include "toolkit/win32/win32_metrics.h"

namespace rowlark::tk::win32 {

class win32_window : public window, public frame {
 public:
  win32_window();
  ~win32_window() override;

  void set_title(const std::string& title) override;
  void set_resizable(bool resizable) override;
  bool set_icon(const std::string& ico_path) override;
  void on_close(std::function<void()> handler) override { close_ = std::move(handler); }

  text_field& add_text_field(const std::string& name, int width_chars) override;
  button& add_button(const std::string& name, const std::string& text, int width_chars) override;
  dropdown& add_dropdown(const std::string& name, int width_chars, int rows_shown) override;
  status_line& add_status_line(const std::string& name, const std::string& cancel_name,
                               const std::string& cancel_text) override;

  void start_ticks(std::chrono::milliseconds interval, std::function<void()> tick) override;
  void stop_ticks() override;

  void run() override;
  void destroy() override;

  HWND hwnd() const override { return root_; }
  const metrics& sizes() const override { return *metrics_; }
  void relayout() override;
  void set_tip(HWND control, const std::string& text) override;

 private:
  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM w, LPARAM l);
  LRESULT handle(UINT msg, WPARAM w, LPARAM l);
  void take_drop(HDROP drop);
  void deliver_drop(LPARAM l);
  void change_dpi(UINT dpi, const RECT& suggested);
  void remember_focus(bool active);
  template <class C>
  C& keep(std::unique_ptr<C> c);

  HWND root_ = nullptr;
  HWND tips_ = nullptr;
  std::unique_ptr<metrics> metrics_;
  std::vector<std::unique_ptr<part>> parts_;
  std::function<void()> close_, tick_;
  HICON icons_[2] = {nullptr, nullptr};
  HWND focus_ = nullptr;  // the control that had the focus when the window was last left
};

// Whether `h` is one of this toolkit's main windows.
bool is_main_window(HWND h);

}  // namespace rowlark::tk::win32

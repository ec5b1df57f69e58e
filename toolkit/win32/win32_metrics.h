// The window's font and the sizes that follow from it at the window's DPI: the system's message
// font (Segoe UI, or Yu Gothic UI or Meiryo UI on a Japanese Windows), its digit width, and the
// natural sizes of the controls, in pixels of that DPI.
#pragma once

#include <string>

#include "toolkit/win32/win32_api.h"

namespace rowlark::tk::win32 {

class metrics {
 public:
  explicit metrics(UINT dpi);
  ~metrics();
  metrics(const metrics&) = delete;
  metrics& operator=(const metrics&) = delete;

  HFONT font() const { return font_; }
  UINT dpi() const { return dpi_; }
  int digit() const { return digit_; }
  // A length of 96 DPI at this DPI.
  int px(int at_96) const { return MulDiv(at_96, static_cast<int>(dpi_), 96); }
  int text_width(const std::wstring& text) const;

  // A control's natural size; a width in characters of 0 asks for the natural width.
  SIZE edit_size(int chars) const;
  SIZE button_size(int chars, const std::wstring& label) const;
  SIZE dropdown_size(int chars, HWND combo) const;
  int bar_width() const { return 12 * digit_; }

 private:
  UINT dpi_;
  HFONT font_ = nullptr;
  int digit_ = 8;
  int height_ = 16;
};

}  // namespace rowlark::tk::win32

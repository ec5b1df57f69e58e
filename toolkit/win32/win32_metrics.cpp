#include "toolkit/win32/win32_metrics.h"

#include <algorithm>

namespace rowlark::tk::win32 {

namespace {

// The frame and the space inside it that an edit, a button or a drop-down adds to its text, and
// the height they add to a line, at 96 DPI.
constexpr int frame_x = 8;
constexpr int frame_y = 7;
constexpr int min_button_width = 75;

// Measures with `font` selected into a screen context.
template <class F>
void with_font(HFONT font, F&& f) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  f(dc);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

}  // namespace

metrics::metrics(UINT dpi) : dpi_(dpi ? dpi : 96) {
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof ncm;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0, dpi_))
    font_ = CreateFontIndirectW(&ncm.lfMessageFont);
  if (!font_) {
    LOGFONTW lf{};
    lf.lfHeight = -px(12);
    lstrcpyW(lf.lfFaceName, L"Segoe UI");
    font_ = CreateFontIndirectW(&lf);
  }
  with_font(font_, [&](HDC dc) {
    SIZE s{};
    if (GetTextExtentPoint32W(dc, L"0", 1, &s)) digit_ = s.cx;
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm)) height_ = tm.tmHeight;
  });
}

metrics::~metrics() {
  if (font_) DeleteObject(font_);
}

int metrics::text_width(const std::wstring& text) const {
  SIZE s{};
  with_font(font_, [&](HDC dc) {
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &s);
  });
  return s.cx;
}

SIZE metrics::edit_size(int chars) const {
  int text = chars > 0 ? chars * digit_ : 20 * digit_;
  return {text + px(frame_x), height_ + px(frame_y)};
}

SIZE metrics::button_size(int chars, const std::wstring& label) const {
  int width = chars > 0 ? chars * digit_ + px(frame_x)
                        : std::max(px(min_button_width), text_width(label) + 2 * px(frame_x));
  return {width, height_ + px(frame_y)};
}

// The box's height is the system's for the font; only its width is ours.
SIZE metrics::dropdown_size(int chars, HWND combo) const {
  RECT r{};
  GetWindowRect(combo, &r);
  int arrow = GetSystemMetricsForDpi(SM_CXVSCROLL, dpi_);
  return {std::max(chars, 1) * digit_ + arrow + px(frame_x), r.bottom - r.top};
}

}  // namespace rowlark::tk::win32

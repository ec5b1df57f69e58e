// The Windows headers as this folder includes them, and UTF-8 to UTF-16 and back (the os
// layer's): the toolkit's interface speaks UTF-8, the API UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "os/win32/win32.h"

namespace rowlark::tk::win32 {

using os::win32::narrow;
using os::win32::widen;

// A window's text, and a window's text set from UTF-8.
std::wstring window_text(HWND hwnd);
void set_window_text(HWND hwnd, const std::string& utf8);

// The API's integer handles and pointers in message parameters, without C casts.
template <class T>
T from_lparam(LPARAM l) {
  return reinterpret_cast<T>(l);
}
template <class T>
LPARAM to_lparam(T* p) {
  return reinterpret_cast<LPARAM>(p);
}

// Windows' error text for `code`, or the number where it has none.
std::string error_text(DWORD code);

}  // namespace rowlark::tk::win32

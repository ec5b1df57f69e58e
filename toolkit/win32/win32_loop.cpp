#include "toolkit/win32/win32_loop.h"

#include <chrono>

#include "toolkit/win32/win32_toolkit.h"
#include "toolkit/win32/win32_window.h"

namespace rowlark::tk::win32 {

namespace {

bool held(int key) {
  return (GetKeyState(key) & 0x8000) != 0;
}

// Enter, Return and the keypad's Enter (the same key code, extended) click a focused button
// with no modifier held, as Space does; a window that is no dialog has no default button.
bool enter_on_button(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN) return false;
  if (held(VK_SHIFT) || held(VK_CONTROL) || held(VK_MENU)) return false;
  HWND focus = GetFocus();
  if (!focus || focus != msg.hwnd) return false;
  wchar_t cls[16] = {};
  GetClassNameW(focus, cls, 16);
  if (lstrcmpiW(cls, L"Button") != 0 || !is_main_window(GetAncestor(focus, GA_ROOT))) return false;
  SendMessageW(focus, BM_CLICK, 0, 0);
  return true;
}

}  // namespace

void process_message(MSG& msg) {
  if (enter_on_button(msg)) return;
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  if (is_main_window(root) && IsDialogMessageW(root, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

}  // namespace rowlark::tk::win32

namespace rowlark::tk {

void pump_messages(std::chrono::milliseconds duration) {
  auto until = std::chrono::steady_clock::now() + duration;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      if (msg.message != WM_QUIT) win32::process_message(msg);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
  }
}

}  // namespace rowlark::tk

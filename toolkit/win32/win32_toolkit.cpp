#include "toolkit/win32/win32_toolkit.h"

#include "toolkit/win32/win32_api.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "toolkit/win32/win32_dialogs.h"
#include "toolkit/win32/win32_window.h"

namespace rowlark::tk {

namespace {

using namespace win32;

constexpr UINT call_message = WM_APP + 1;

// A call from another thread, and its caller waiting for it.
struct posted_call {
  const std::function<void()>* call = nullptr;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

LRESULT CALLBACK calls_proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg != call_message) return DefWindowProcW(h, msg, w, l);
  auto* c = from_lparam<posted_call*>(l);
  (*c->call)();  // tk::on_ui catches what it throws; a bare call must not throw
  std::lock_guard lock(c->m);
  c->done = true;
  c->cv.notify_one();
  return 0;
}

// A message-only window that runs calls from other threads: the modal loops of the dialogs and
// the message box dispatch its messages too.
HWND make_calls_window() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = calls_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"rowlark_calls";
  RegisterClassExW(&wc);
  HWND h = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           wc.hInstance, nullptr);
  if (!h)
    throw std::runtime_error("cannot create the window for calls: " + error_text(GetLastError()));
  return h;
}

class win32_toolkit : public toolkit {
 public:
  win32_toolkit() : ui_thread_(GetCurrentThreadId()) {
    INITCOMMONCONTROLSEX icc{
        sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES | ICC_LINK_CLASS | ICC_PROGRESS_CLASS};
    if (!InitCommonControlsEx(&icc))
      throw std::runtime_error("the common controls (version 6) are missing");
    // The shell (ShellExecuteW, the file dialogs) wants a single-threaded apartment.
    com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    calls_ = make_calls_window();
  }
  ~win32_toolkit() override {
    windows_.clear();
    if (calls_) DestroyWindow(calls_);
    if (com_) CoUninitialize();
  }

  window& create_window() override {
    windows_.push_back(std::make_unique<win32_window>());
    return *windows_.back();
  }

  std::string open_file_dialog(const std::string& initial_dir) override {
    return open_file(owner(), initial_dir);
  }

  std::string save_file_dialog(const std::string& default_extension,
                               const std::vector<file_type>& types, const std::string& initial_name,
                               const std::string& initial_dir) override {
    return save_file(owner(), default_extension, types, initial_name, initial_dir);
  }

  void info_box(const std::string& title, const std::string& text) override {
    MessageBoxW(owner(), widen(text).c_str(), widen(title).c_str(), MB_OK | MB_ICONINFORMATION);
  }

  bool open_with_default_app(const std::string& path) override {
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(owner(), L"open", widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
  }

  // A call is posted when the window for calls takes it, and the caller waits for its end; with
  // that window gone (the program ending) nothing runs.
  void run_on_ui(const std::function<void()>& call) override {
    if (GetCurrentThreadId() == ui_thread_) return call();
    posted_call c;
    c.call = &call;
    if (!PostMessageW(calls_, call_message, 0, to_lparam(&c))) return;
    std::unique_lock lock(c.m);
    c.cv.wait(lock, [&] { return c.done; });
  }

 private:
  // The newest window still on screen: the dialogs and boxes are modal over it.
  HWND owner() const {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
      if (HWND h = (*it)->hwnd()) return h;
    return nullptr;
  }

  DWORD ui_thread_;
  bool com_ = false;
  HWND calls_ = nullptr;
  std::vector<std::unique_ptr<win32_window>> windows_;
};

}  // namespace

std::unique_ptr<toolkit> make_win32_toolkit() {
  return std::make_unique<win32_toolkit>();
}

}  // namespace rowlark::tk

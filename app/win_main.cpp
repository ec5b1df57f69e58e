// The desktop program on Windows: logs its start and shows the main window until it is closed,
// with the workbooks named on its command line already chosen (Explorer's "Open with").
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "allocator_tuning.h"
#include "diag/dlog.h"
#include "gui/main_window.h"
#include "os/process.h"
#include "os/win32/win32.h"
#include "toolkit/win32/win32_toolkit.h"

namespace {

// A program without a console tells what stopped it in a message box, and in the log.
int fail(const std::string& why) {
  rowlark::dlog("e, " + why);
  int n = MultiByteToWideChar(CP_UTF8, 0, why.data(), static_cast<int>(why.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, why.data(), static_cast<int>(why.size()), text.data(), n);
  MessageBoxW(nullptr, text.c_str(), L"rowlark", MB_OK | MB_ICONERROR);
  return 2;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  rowlark::tune_allocator();
  rowlark::dlog("-, --- start");
  std::unique_ptr<rowlark::tk::toolkit> kit;
  std::unique_ptr<rowlark::main_window> window;
  try {
    kit = rowlark::tk::make_win32_toolkit();
    window = std::make_unique<rowlark::main_window>(*kit);
  } catch (const std::exception& e) {
    return fail(std::string("the window cannot be shown: ") + e.what());
  }
  std::vector<std::string> args = rowlark::os::utf8_arguments(0, nullptr);
  if (!args.empty()) args.erase(args.begin());
  window->choose_files(args);
  window->run();
  return 0;
}

#include "os/stop.h"

#include "os/win32/win32.h"

namespace rowlark::os {

namespace {

// Set once, before the handler is installed.
void (*stop_cleanup)() noexcept = nullptr;

// Windows calls this on a thread of its own while the program's threads go on. Returning would
// let the next handler, or the default one, end the program without the cleanup's certainty;
// ending here leaves nothing to chance. TerminateProcess, as _Exit: no destructor runs on
// threads that were stopped in the middle of their work.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  stop_cleanup();
  win32::restore_console();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

void on_stop(void (*cleanup)() noexcept) {
  stop_cleanup = cleanup;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

stops_held::stops_held() = default;
stops_held::~stops_held() = default;

void sleep_a_millisecond() noexcept {
  Sleep(1);
}

}  // namespace rowlark::os

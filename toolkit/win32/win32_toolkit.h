// The window toolkit over the Windows API (common controls 6).
#pragma once

#include <chrono>
#include <memory>

#include "toolkit/toolkit.h"

namespace rowlark::tk {

// The calling thread becomes the user-interface thread. Throws std::runtime_error, with
// Windows' reason, when the toolkit's windows cannot be made.
std::unique_ptr<toolkit> make_win32_toolkit();

// Runs the event loop for `duration`, as the window's own loop does, for a caller that drives
// the window itself (a test).
void pump_messages(std::chrono::milliseconds duration);

}  // namespace rowlark::tk

// One turn of the event loop: what a dialog's keys do in the main window (Tab and Shift+Tab in
// grid order, Enter on a focused button), then the message's own window.
#pragma once

#include "toolkit/win32/win32_api.h"

namespace rowlark::tk::win32 {

void process_message(MSG& msg);

}  // namespace rowlark::tk::win32

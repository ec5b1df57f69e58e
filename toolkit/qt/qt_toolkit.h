// The window toolkit over Qt 6 Widgets.
#pragma once

#include <memory>

#include "toolkit/toolkit.h"

namespace rowlark::tk {

// Creates the application object on first use (the calling thread becomes the user-interface
// thread) and a toolkit over it.
std::unique_ptr<toolkit> make_qt_toolkit();

}  // namespace rowlark::tk

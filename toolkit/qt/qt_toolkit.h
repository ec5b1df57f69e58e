// The window toolkit over Qt 6 Widgets.
#pragma once

#include <memory>
#include <stdexcept>

#include "toolkit/toolkit.h"

namespace rowlark::tk {

// No display for the platform Qt would use; what() reads "no display: " and names what is
// missing ("DISPLAY and WAYLAND_DISPLAY are unset").
class no_display : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates the application object on first use (the calling thread becomes the user-interface
// thread) and a toolkit over it. Given the program's own `argc` and `argv` (which must outlive
// the toolkit), Qt takes its options out of them (-platform, -style ...) and leaves the rest.
// Throws no_display where that is clear before Qt starts; where only Qt finds it out (a display
// that does not answer), the process ends with one line on stderr and status 2.
std::unique_ptr<toolkit> make_qt_toolkit(int* argc = nullptr, char** argv = nullptr);

}  // namespace rowlark::tk

// Starting Qt where there may be no display: which platform Qt will try, whether it can reach a
// display at all (known before the application object is made), and Qt's own messages while it
// is made, so that a failure to connect ends in one line and status 2 rather than an abort.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rowlark::tk {

// The platform plugins Qt tries, as `-platform` or else QT_QPA_PLATFORM names them ("wayland;xcb"
// tries both, in order); none named means Qt's default, and `source` is then empty.
struct platform_choice {
  std::vector<std::string> names;  // without ":options"
  std::string source;              // "-platform xcb", "QT_QPA_PLATFORM=xcb"
};
platform_choice chosen_platform(int argc, char** argv);
// What a failure to start names as tried: the choice's source, else the display variables set.
std::string platform_tried(int argc, char** argv);

// Why no platform that Qt will try can reach a display, where that is clear beforehand: "DISPLAY
// and WAYLAND_DISPLAY are unset", "QT_QPA_PLATFORM=xcb and DISPLAY is unset". Nothing when one
// can, or when only Qt can tell (a display that is named but does not answer, another plugin).
std::optional<std::string> display_missing(int argc, char** argv);

// While it lives, Qt's messages are held back; a fatal one (no platform plugin could start)
// writes "{program}: no display: {reason} ({what was tried})" on stderr and ends the process
// with status 2 at once. The held messages go out as Qt would have sent them when it ends.
class startup_messages {
 public:
  startup_messages(std::string program, std::string tried);
  ~startup_messages();
  startup_messages(const startup_messages&) = delete;
  startup_messages& operator=(const startup_messages&) = delete;
};

}  // namespace rowlark::tk

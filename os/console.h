// The standard output and error streams, which carry UTF-8 text on every platform.
#pragma once

#include <string_view>
#include <system_error>

namespace rowlark::os {

enum class stream { out, err };

// Sets the streams up once, at the start of a program that writes to them. On POSIX, SIGPIPE is
// ignored, so that a reader that closed the pipe shows as a failed write instead of killing the
// program. On Windows, a console takes UTF-8 and the line-drawing sequences of
// ansi_terminal(), until the program ends.
void prepare_console();

// Whether the stream is a terminal that moves back over a line with "\r" and erases its rest
// with "\x1b[K".
bool ansi_terminal(stream s);

// Writes all of `text`: as UTF-16 to a Windows console, as its bytes anywhere else (a file, a
// pipe, a POSIX terminal). The reason when it could not.
std::error_code write_text(stream s, std::string_view text);

}  // namespace rowlark::os

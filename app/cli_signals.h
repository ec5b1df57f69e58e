// A stop from outside ends a run at once: SIGINT, SIGTERM or SIGHUP on POSIX; Ctrl+C,
// Ctrl+Break or the closing of the console on Windows. The handler removes the half-written
// temporary file of the save (the report's own name is taken only once it is whole), then lets
// the stop end the process as it would have (os/stop.h): a shell shows 128 + the signal's number,
// Windows the status STATUS_CONTROL_C_EXIT.
#pragma once

namespace rowlark::cli {

// Installs the handler, except for the stops the process was started ignoring (nohup, a
// background job of a shell without job control, a Windows program started with Ctrl+C off).
void remove_partial_files_on_signals();

}  // namespace rowlark::cli

// A stop from outside ends a run at once: SIGINT, SIGTERM or SIGHUP on POSIX; Ctrl+C,
// Ctrl+Break or the closing of the console on Windows. The handler removes the half-written
// temporary file of the save and a default report name still reserved empty, then lets the stop
// end the process as it would have (os/stop.h): a shell shows 128 + the signal's number, Windows
// the status STATUS_CONTROL_C_EXIT.
#pragma once

#include <filesystem>

namespace rowlark::cli {

// Installs the handler, except for the stops the process was started ignoring (nohup, a
// background job of a shell without job control, a Windows program started with Ctrl+C off).
void remove_partial_files_on_signals();

// The reserved name the handler removes while it is still empty; none: forgets it.
void watch_reservation(const std::filesystem::path& reserved);
void forget_reservation();

}  // namespace rowlark::cli

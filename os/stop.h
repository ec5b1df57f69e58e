// A program stopped from outside: by SIGINT, SIGTERM or SIGHUP on POSIX; by Ctrl+C, Ctrl+Break,
// the closing of its console, a log-off or a shutdown on Windows.
#pragma once

namespace rowlark::os {

// From now on, a stop first calls `cleanup` and then ends the program at once, as the stop itself
// would have ended it: on POSIX by the same signal (a shell shows 128 + its number), on Windows
// with the status STATUS_CONTROL_C_EXIT (0xC000013A) that Windows gives a program it stops on
// Ctrl+C. A stop the process was started ignoring (nohup; a Windows program started with
// Ctrl+C disabled) stays ignored.
//
// On POSIX `cleanup` runs in a signal handler, on any thread: it must be async-signal-safe. On
// Windows it runs on a thread of its own while the others go on.
void on_stop(void (*cleanup)() noexcept);

// While one is alive, a stop does not interrupt the thread that made it: on POSIX the stop
// signals are blocked on it, and a handler that runs meanwhile runs on another thread. (On
// Windows the handler always runs on a thread of its own, so this changes nothing.)
class stops_held {
 public:
  stops_held();
  ~stops_held();
  stops_held(const stops_held&) = delete;
  stops_held& operator=(const stops_held&) = delete;
};

// Sleeps about a millisecond; async-signal-safe.
void sleep_a_millisecond() noexcept;

}  // namespace rowlark::os

// The diagnostic log: "rowlark.log" in the system's temporary directory, rotated once to
// "rowlark_old.log" after 1000 lines. Nothing it meets ever reaches the caller. Programs that run
// side by side share the two files: each record goes out whole in one appending write, and the
// rotation is done by one process only, under a lock, after counting the lines again.
#pragma once

#include <filesystem>
#include <string_view>

namespace rowlark {

// Appends "yy/mm/dd HH:MM:SS, LLLL, message" with the caller's source line; a message over
// 1000 characters keeps its first and last 500 with "..." between. (__builtin_LINE in a
// default argument is the caller's line, as std::source_location would give it, and every
// compiler and tool we build with knows it.)
void dlog(std::string_view message, unsigned line = __builtin_LINE()) noexcept;

// Where the two log files lie: the temporary directory as it is now.
std::filesystem::path dlog_current_path();
std::filesystem::path dlog_old_path();

// Forgets the process-wide log state, so the next call starts as the first one did (tests point
// TMPDIR elsewhere between runs).
void dlog_reset();

}  // namespace rowlark

// The running program: its arguments, its executable, its id, and the platform it runs on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rowlark::os {

#ifdef _WIN32
inline constexpr bool on_windows = true;
#else
inline constexpr bool on_windows = false;
#endif

// The program's arguments as UTF-8, the program's name first. On Windows they come from the
// UTF-16 command line rather than from `argv`, which holds them in the ANSI code page and loses
// every character outside it (a Japanese file name on a Western system).
std::vector<std::string> utf8_arguments(int argc, char** argv);

// The running executable; empty when it cannot be told.
std::filesystem::path executable_path();

std::uint64_t process_id();

}  // namespace rowlark::os

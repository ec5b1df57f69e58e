// Program start and the main window: its controls, the Browse buttons, the threshold choice and
// the close button.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "toolkit/toolkit.h"

namespace rowlark {

// "0.10", "0.15", ... "1.00".
std::vector<std::string> threshold_values();

// Creates every control in `ui`, binds the handlers and runs the event loop.
void build_main_window(tk::toolkit& kit);
// The same without running the event loop.
void create_main_window(tk::toolkit& kit);

void select_file1();
void select_file2();
void on_change();
// Destroys the window and ends the process at once with status 0.
[[noreturn]] void on_close();

// A resource file: beside the executable when it is there, else in the current directory.
std::filesystem::path get_resource_path(const std::filesystem::path& relative_path);

}  // namespace rowlark

// Where the report goes: never over an input, and under a default name no other run takes.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace rowlark::cli {

// Whether the two paths name one existing file, by device and inode: another spelling, a
// symbolic link and a hard link all count. False when either does not exist.
bool same_file(const std::string& a, const std::string& b);

// A default report name in `folder` for the time `now`, taken by creating it empty, so that two
// runs started in the same second never share it: "{stamp}_rowlark_result.xlsx", then "-1",
// "-2" ... before ".xlsx". The save replaces the empty file. Throws std::system_error naming the
// file when none can be created.
std::filesystem::path reserve_default_report(const std::filesystem::path& folder, std::time_t now);

// Removes a reserved name that no report has replaced yet (it is still empty).
void release_reservation(const std::filesystem::path& reserved) noexcept;

}  // namespace rowlark::cli

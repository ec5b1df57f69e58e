// Paths arrive as UTF-8 text (from dialogs, the command line, the pair list): they become file
// system paths here, so that a name outside ASCII means the same file on every platform. And
// whether two paths name one file, which both programs ask before a report may be written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace rowlark {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Whether the two paths name one existing file, by the file's identity (device and inode, or on
// Windows volume serial number and file index): another spelling or letter case, a symbolic
// link, a junction and a hard link all count. False when either does not exist or cannot be
// looked at.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace rowlark

// Paths arrive as UTF-8 text (from dialogs, the command line, the pair list): they become file
// system paths here, so that a name outside ASCII means the same file on every platform.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace rowlark {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace rowlark

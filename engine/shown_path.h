// How the report and the messages show a path: with the platform's separator, or one chosen.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

namespace rowlark {

// The separator the report shows paths with.
inline constexpr char platform_separator =
    static_cast<char>(std::filesystem::path::preferred_separator);

// The path with every "/" replaced by `sep`.
inline std::string shown_path(std::string_view path, char sep) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', sep);
  return out;
}

}  // namespace rowlark

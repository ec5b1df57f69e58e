// Where the report goes: never over an input, and under a default name no other run takes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace rowlark::cli {

// The report's path: -o as given, or a default name in the current directory, taken by creating
// it empty so that two runs started in the same second never share it:
// "{stamp}_rowlark_result.xlsx", then "-1", "-2" ... before ".xlsx". The save replaces the empty
// file. A reserved name is removed when the run ends without replacing it, whether it ends here
// (the destructor) or by a signal (the handler of cli_signals.h, told of it).
class report_target {
 public:
  // Throws std::system_error when no default name can be reserved.
  explicit report_target(const std::string& output);
  ~report_target();
  report_target(const report_target&) = delete;
  report_target& operator=(const report_target&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<std::filesystem::path> reserved_;
};

}  // namespace rowlark::cli

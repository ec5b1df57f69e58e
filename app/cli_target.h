// Where the report goes: never over an input, and under a default name no other run takes.
#pragma once

#include <string>

namespace rowlark::cli {

// The report's path: -o as given, or a default name in the current directory,
// "{stamp}_rowlark_result.xlsx". A default name is only the first choice: the save takes it
// when it renames its finished file into place and no file has the name by then, else the first
// free one of "-1", "-2" ... before ".xlsx", so two runs started in the same second never share
// one, and nothing holds a name while the report is being made (a killed run leaves none).
class report_target {
 public:
  explicit report_target(const std::string& output);

  const std::string& path() const { return path_; }
  // Whether path() is a default name, to be taken only while free.
  bool first_free() const { return first_free_; }

 private:
  std::string path_;
  bool first_free_ = false;
};

}  // namespace rowlark::cli

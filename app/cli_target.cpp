#include "cli_target.h"

#include <ctime>
#include <filesystem>

#include "run/comparison_run.h"
#include "xlsx/model/file_path.h"

namespace rowlark::cli {

report_target::report_target(const std::string& output) {
  if (!output.empty()) {
    path_ = output;
    return;
  }
  path_ = path_to_utf8(std::filesystem::current_path() / default_report_name(std::time(nullptr)));
  first_free_ = true;
}

}  // namespace rowlark::cli

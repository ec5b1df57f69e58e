#include "cli_target.h"

#include <ctime>
#include <system_error>

#include "cli_signals.h"
#include "os/files.h"
#include "run/comparison_run.h"

namespace rowlark::cli {

namespace fs = std::filesystem;

namespace {

fs::path reserve_default_report(const fs::path& folder, std::time_t now) {
  const std::string name = default_report_name(now);
  const std::string stem = name.substr(0, name.size() - fs::path(name).extension().string().size());
  for (int n = 0;; ++n) {
    fs::path candidate = folder / (n == 0 ? name : stem + "-" + std::to_string(n) + ".xlsx");
    os::output_file reserved;
    std::error_code ec;
    reserved.create_new(candidate, ec);
    if (!ec) return candidate;
    if (ec != std::errc::file_exists || n == 9999)
      throw std::system_error(ec, "cannot create " + candidate.string());
  }
}

}  // namespace

report_target::report_target(const std::string& output) {
  if (!output.empty()) {
    path_ = output;
    return;
  }
  reserved_ = reserve_default_report(fs::current_path(), std::time(nullptr));
  watch_reservation(*reserved_);
  path_ = reserved_->string();
}

report_target::~report_target() {
  if (!reserved_) return;
  forget_reservation();
  // Only a name no report has replaced yet: it is still empty.
  os::remove_if_empty_now(reserved_->c_str());
}

}  // namespace rowlark::cli

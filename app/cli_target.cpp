#include "cli_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "cli_signals.h"
#include "engine/comparison_run.h"

namespace rowlark::cli {

namespace fs = std::filesystem;

namespace {

fs::path reserve_default_report(const fs::path& folder, std::time_t now) {
  const std::string name = default_report_name(now);
  const std::string stem = name.substr(0, name.size() - fs::path(name).extension().string().size());
  for (int n = 0;; ++n) {
    fs::path candidate = folder / (n == 0 ? name : stem + "-" + std::to_string(n) + ".xlsx");
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST || n == 9999)
      throw std::system_error(errno, std::system_category(), "cannot create " + candidate.string());
  }
}

// Only a name no report has replaced yet: it is still empty.
void release_reservation(const fs::path& reserved) noexcept {
  struct stat st;
  if (::stat(reserved.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
    ::unlink(reserved.c_str());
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
  release_reservation(*reserved_);
}

}  // namespace rowlark::cli

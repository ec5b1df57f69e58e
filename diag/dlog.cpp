#include "diag/dlog.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

namespace rowlark {

namespace fs = std::filesystem;

namespace {

constexpr long lmax = 1000;

struct log_state {
  std::mutex lock;
  long llines = -1;
  fs::path lfname1, lfname2;
};

log_state& state() {
  static log_state s;
  return s;
}

fs::path temp_dir() {
  std::error_code ec;
  fs::path p = fs::temp_directory_path(ec);
  return ec ? fs::path(".") : p;
}

// Lines of an existing log; 0 when it is missing, lmax + 1 when it cannot be read, so the next
// successful write rotates it.
long count_lines(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(p, ec)) return ec ? lmax + 1 : 0;
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return lmax + 1;
  long n = 0;
  char buf[65536];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
    for (std::size_t i = 0; i < got; ++i) n += buf[i] == '\n';
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? lmax + 1 : n;
}

void init(log_state& s) {
  s.llines = 0;
  s.lfname1 = dlog_current_path();
  s.lfname2 = dlog_old_path();
  s.llines = count_lines(s.lfname1);
}

std::string record(std::string_view message, unsigned line) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%y/%m/%d %H:%M:%S", &tm);
  char num[16];
  std::snprintf(num, sizeof num, "%04u", line);
  std::string r;
  r.reserve(message.size() + 32);
  r.append(stamp).append(", ").append(num).append(", ").append(message).push_back('\n');
  return r;
}

// Rotation replaces an older log wherever rename cannot overwrite a file by itself.
void rotate(const log_state& s) {
  std::error_code ec;
  fs::rename(s.lfname1, s.lfname2, ec);
  if (ec) {
    fs::remove(s.lfname2, ec);
    fs::rename(s.lfname1, s.lfname2, ec);
  }
}

}  // namespace

void dlog(std::string_view message, std::source_location where) noexcept {
  try {
    log_state& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.llines == -1) init(s);
    std::string line = record(message, where.line());
    std::FILE* f = std::fopen(s.lfname1.c_str(), "ab");
    if (!f) return;
    bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) return;
    if (++s.llines > lmax) {
      rotate(s);
      s.llines = 0;
    }
  } catch (...) {
    // The log must never disturb its caller.
  }
}

fs::path dlog_current_path() {
  return temp_dir() / "rowlark.log";
}

fs::path dlog_old_path() {
  return temp_dir() / "rowlark_old.log";
}

void dlog_reset() {
  log_state& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.llines = -1;
}

}  // namespace rowlark

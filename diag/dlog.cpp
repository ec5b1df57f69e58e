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

// Lines that trigger rotation: a log rotates on its 1001st.
constexpr long line_limit = 1000;

// Created by the first call; lines_written is -1 until then.
struct log_state {
  std::mutex lock;
  long lines_written = -1;
  fs::path current_log, older_log;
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

// Lines of an existing log; 0 when it is missing, line_limit + 1 when it cannot be read, so the
// next successful write rotates it.
long count_lines(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(p, ec)) return ec ? line_limit + 1 : 0;
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return line_limit + 1;
  long n = 0;
  char buf[65536];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
    for (std::size_t i = 0; i < got; ++i) n += buf[i] == '\n';
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? line_limit + 1 : n;
}

void init(log_state& s) {
  s.lines_written = 0;
  s.current_log = dlog_current_path();
  s.older_log = dlog_old_path();
  s.lines_written = count_lines(s.current_log);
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
  fs::rename(s.current_log, s.older_log, ec);
  if (ec) {
    fs::remove(s.older_log, ec);
    fs::rename(s.current_log, s.older_log, ec);
  }
}

}  // namespace

void dlog(std::string_view message, unsigned line) noexcept {
  try {
    log_state& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.lines_written == -1) init(s);
    std::string text = record(message, line);
    std::FILE* f = std::fopen(s.current_log.c_str(), "ab");
    if (!f) return;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) return;
    if (++s.lines_written > line_limit) {
      rotate(s);
      s.lines_written = 0;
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
  s.lines_written = -1;
}

}  // namespace rowlark

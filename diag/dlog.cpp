#include "diag/dlog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "diag/shortened.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/log_file.h"

namespace rowlark {

namespace fs = std::filesystem;

namespace {

// Lines that trigger rotation: a log rotates on its 1001st.
constexpr long line_limit = 1000;

// Characters of a message that a record keeps (at most 4 KB of UTF-8): a name from a hostile
// workbook can be 100 MB long, and a message can quote it more than once.
constexpr std::size_t message_chars = 1000;

// What this process has counted of one log file: the lines in its first `bytes` bytes. Other
// processes append to the same file, so the count is carried on from the end of each record we
// write instead of from our own records alone.
struct counted_file {
  std::optional<os::file_identity> id;
  std::uint64_t bytes = 0;
  long lines = 0;
};

struct log_state {
  std::mutex lock;
  bool started = false;  // false until the first call, and again after dlog_reset()
  fs::path current_log, older_log;
  counted_file counted;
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

std::string record(std::string_view message, unsigned line) {
  std::tm tm = os::local_time(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%y/%m/%d %H:%M:%S", &tm);
  char num[16];
  std::snprintf(num, sizeof num, "%04u", line);
  std::string r = stamp;
  r.append(", ").append(num).append(", ").append(shortened(message, message_chars)).push_back('\n');
  return r;
}

// Line breaks in bytes [from, to) of the open file; -1 when they cannot be read.
long count_lines(os::log_file& f, std::uint64_t from, std::uint64_t to) {
  char buf[65536];
  long n = 0;
  while (from < to) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, sizeof buf));
    std::error_code ec;
    std::size_t got = f.read_at(from, buf, want, ec);
    if (ec || got == 0) return -1;
    n += static_cast<long>(std::count(buf, buf + got, '\n'));
    from += got;
  }
  return n;
}

// Lines of the log open as `f` up to `end`, the end of the record just written; line_limit + 1
// when the file cannot be read, so that it is rotated.
long lines_up_to(counted_file& c, os::log_file& f, std::uint64_t end) {
  std::optional<os::file_identity> id = f.identity();
  if (!id) return line_limit + 1;
  if (c.id != id || end < c.bytes) c = {id, 0, 0};
  long more = count_lines(f, c.bytes, end);
  if (more < 0) {
    c = {};
    return line_limit + 1;
  }
  c.bytes = end;
  c.lines += more;
  return c.lines;
}

// Rotation replaces an older log wherever a rename cannot overwrite a file by itself. False
// when the log could not be renamed (an older log owned by another user in a sticky folder, or
// held open by a program that does not share it, say).
bool rename_to_older(const log_state& s) {
  std::error_code ec;
  os::replace_file(s.current_log, s.older_log, ec);
  if (ec) {
    fs::remove(s.older_log, ec);
    os::replace_file(s.current_log, s.older_log, ec);
  }
  return !ec;
}

// Several processes can see the same log pass the limit. Under an exclusive lock on the file,
// the first renames it; the others then find another file (or none) under the log's name and
// leave it, and a count that was carried on wrongly is corrected by counting the file again.
void rotate_if_full(log_state& s, os::log_file& f) {
  if (!f.lock()) return;
  std::optional<os::file_identity> mine = f.identity();
  std::optional<std::uint64_t> size = f.size();
  if (mine && size && os::identity_of(s.current_log) == mine) {
    long lines = count_lines(f, 0, *size);
    if (lines >= 0 && lines <= line_limit) {
      s.counted = {mine, *size, lines};
    } else if (rename_to_older(s)) {
      s.counted = {};
    } else {
      // The log goes on under its name; the count starts again from here, so the next try
      // comes a full log later rather than at every record.
      s.counted = {mine, *size, 0};
    }
  }
  f.unlock();
}

void append(log_state& s, const std::string& text) {
  os::log_file f;
  std::error_code ec;
  f.open(s.current_log, ec);
  if (ec) return;
  // Records of other processes land before or after this one, never inside it. A failed write
  // leaves nothing worth counting.
  std::uint64_t end = f.append(text, ec);
  if (ec) return;
  if (lines_up_to(s.counted, f, end) > line_limit) rotate_if_full(s, f);
}

}  // namespace
void dlog(std::string_view message, unsigned line) noexcept {
  try {
    log_state& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.started) {
      s.current_log = dlog_current_path();
      s.older_log = dlog_old_path();
      s.counted = {};
      s.started = true;
    }
    append(s, record(message, line));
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
  s.started = false;
}

}  // namespace rowlark

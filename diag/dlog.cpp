#include "diag/dlog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

namespace rowlark {

namespace fs = std::filesystem;

namespace {

// Lines that trigger rotation: a log rotates on its 1001st.
constexpr long line_limit = 1000;

// What this process has counted of one log file: the lines in its first `bytes` bytes. Other
// processes append to the same file, so the count is carried on from the end of each record we
// write instead of from our own records alone.
struct counted_file {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t bytes = 0;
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

// Line breaks in bytes [from, to) of the open file; -1 when they cannot be read.
long count_lines(int fd, off_t from, off_t to) {
  char buf[65536];
  long n = 0;
  while (from < to) {
    std::size_t want = static_cast<std::size_t>(std::min<off_t>(to - from, sizeof buf));
    ssize_t got = ::pread(fd, buf, want, from);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    for (ssize_t i = 0; i < got; ++i) n += buf[i] == '\n';
    from += got;
  }
  return n;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Lines of the log open as `fd` up to `end`, the end of the record just written; line_limit + 1
// when the file cannot be read, so that it is rotated.
long lines_up_to(counted_file& c, int fd, off_t end) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return line_limit + 1;
  if (st.st_dev != c.dev || st.st_ino != c.ino || end < c.bytes) c = {st.st_dev, st.st_ino, 0, 0};
  long more = count_lines(fd, c.bytes, end);
  if (more < 0) {
    c = {};
    return line_limit + 1;
  }
  c.bytes = end;
  c.lines += more;
  return c.lines;
}

// Rotation replaces an older log wherever rename cannot overwrite a file by itself. False when
// the log could not be renamed (an older log owned by another user in a sticky folder, say).
bool rename_to_older(const log_state& s) {
  std::error_code ec;
  fs::rename(s.current_log, s.older_log, ec);
  if (ec) {
    fs::remove(s.older_log, ec);
    fs::rename(s.current_log, s.older_log, ec);
  }
  return !ec;
}

// Several processes can see the same log pass the limit. Under an exclusive lock on the file,
// the first renames it; the others then find another file (or none) under the log's name and
// leave it, and a count that was carried on wrongly is corrected by counting the file again.
void rotate_if_full(log_state& s, int fd) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return;
  struct stat mine, named;
  if (::fstat(fd, &mine) == 0 && ::stat(s.current_log.c_str(), &named) == 0 &&
      same_file(mine, named)) {
    long lines = count_lines(fd, 0, mine.st_size);
    if (lines >= 0 && lines <= line_limit) {
      s.counted = {mine.st_dev, mine.st_ino, mine.st_size, lines};
    } else if (rename_to_older(s)) {
      s.counted = {};
    } else {
      // The log goes on under its name; the count starts again from here, so the next try
      // comes a full log later rather than at every record.
      s.counted = {mine.st_dev, mine.st_ino, mine.st_size, 0};
    }
  }
  ::flock(fd, LOCK_UN);
}

int open_log(const fs::path& p) {
  const int flags = O_APPEND | O_CREAT | O_CLOEXEC;
  int fd = ::open(p.c_str(), O_RDWR | flags, 0666);
  // A log we may only write is still written, and rotated at once since it cannot be counted.
  if (fd < 0 && errno == EACCES) fd = ::open(p.c_str(), O_WRONLY | flags, 0666);
  return fd;
}

void append(log_state& s, const std::string& text) {
  int fd = open_log(s.current_log);
  if (fd < 0) return;
  // One write of the whole record with O_APPEND: records of other processes land before or
  // after it, never inside. A short write leaves nothing worth counting.
  if (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
    off_t end = ::lseek(fd, 0, SEEK_CUR);
    long lines = end < 0 ? line_limit + 1 : lines_up_to(s.counted, fd, end);
    if (lines > line_limit) rotate_if_full(s, fd);
  }
  ::close(fd);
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

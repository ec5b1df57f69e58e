/*
 * Keeps one append-mode descriptor in handle_, which open() must have set before the other calls
 * mean anything. The flock() lock binds only those who ask for it: append() does not take it
 * itself.
 */
#include "os/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rowlark::os {

namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

}  // namespace

log_file::~log_file() {
  if (handle_ != invalid) ::close(static_cast<int>(handle_));
}

void log_file::open(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  const int flags = O_APPEND | O_CREAT | O_CLOEXEC;
  int fd = ::open(path.c_str(), O_RDWR | flags, 0666);
  // A log that may be written but not read is opened for writing only; read_at() then reports an
  // error while append() works.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | flags, 0666);
  if (fd < 0) {
    ec = last_error();
    return;
  }
  // The former descriptor goes only after the new one is open, so a failed open() leaves the
  // object on its old file.
  if (handle_ != invalid) ::close(static_cast<int>(handle_));
  handle_ = fd;
}

std::uint64_t log_file::append(std::string_view record, std::error_code& ec) {
  ec.clear();
  const int fd = static_cast<int>(handle_);
  // One write with O_APPEND: records of other processes land before or after it, never inside.
  // A short write is a failure: what it left is not worth counting.
  ssize_t n = ::write(fd, record.data(), record.size());
  if (n != static_cast<ssize_t>(record.size())) {
    ec = n < 0 ? last_error() : std::error_code(ENOSPC, std::system_category());
    return 0;
  }
  // The write left this descriptor's offset just behind its own record, whatever others have
  // appended since: 20 bytes added to a log of 100 give 120.
  off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (end < 0) ec = last_error();
  return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

std::size_t log_file::read_at(std::uint64_t at, char* buf, std::size_t n, std::error_code& ec) {
  ec.clear();
  for (;;) {
    ssize_t got = ::pread(static_cast<int>(handle_), buf, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ec = last_error();
    // One successful read is enough, even one shorter than `n`, so only 0 tells the end.
    return got < 0 ? 0 : static_cast<std::size_t>(got);
  }
}

std::optional<file_identity> log_file::identity() const {
  struct stat st;
  // Asks the descriptor, not the path: after a rename this still describes the file that is open.
  if (::fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
  return file_identity{static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::uint64_t> log_file::size() const {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool log_file::lock() {
  // A signal may break off the wait, which then starts again; after any other error the lock is
  // not held.
  while (::flock(static_cast<int>(handle_), LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

void log_file::unlock() {
  ::flock(static_cast<int>(handle_), LOCK_UN);
}

}  // namespace rowlark::os

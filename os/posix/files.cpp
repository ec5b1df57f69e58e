#include "os/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace rowlark::os {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

entry_kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return entry_kind::regular;
  if (S_ISLNK(mode)) return entry_kind::link;
  if (S_ISDIR(mode)) return entry_kind::folder;
  if (S_ISCHR(mode)) return entry_kind::character_device;
  if (S_ISBLK(mode)) return entry_kind::block_device;
  if (S_ISFIFO(mode)) return entry_kind::fifo;
  if (S_ISSOCK(mode)) return entry_kind::socket;
  return entry_kind::other;
}

int fd_of(std::intptr_t handle) {
  return static_cast<int>(handle);
}

}  // namespace

entry look_at(const fs::path& path, bool follow_link, std::error_code& ec) {
  ec.clear();
  struct stat st;
  int rc = follow_link ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) {
    if (errno != ENOENT && errno != ENOTDIR) ec = last_error();
    return {};
  }
  entry e{kind_of(st.st_mode), {}};
  if (e.kind == entry_kind::link) e.link_target = fs::read_symlink(path, ec);
  return e;
}

std::optional<file_identity> identity_of(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return file_identity{static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino)};
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::optional<file_identity> x = identity_of(a), y = identity_of(b);
  return x && y && *x == *y;
}

input_file::~input_file() {
  if (is_open()) ::close(fd_of(handle_));
}

input_file::input_file(input_file&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid)), size_(other.size_) {}

input_file& input_file::operator=(input_file&& other) noexcept {
  if (this != &other) {
    if (is_open()) ::close(fd_of(handle_));
    handle_ = std::exchange(other.handle_, invalid);
    size_ = other.size_;
  }
  return *this;
}

void input_file::open(const fs::path& path, std::error_code& ec) {
  ec.clear();
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; it is refused below instead.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    ec = last_error();
    return;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0)
    ec = last_error();
  else if (!S_ISREG(st.st_mode))
    ec = make_error_code(file_error::not_regular);
  if (ec) {
    ::close(fd);
    return;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (is_open()) ::close(fd_of(handle_));
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
}

std::size_t input_file::read_at(std::uint64_t at, char* buf, std::size_t n, std::error_code& ec) {
  ec.clear();
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd_of(handle_), buf + done, n - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ec = last_error();
      break;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

output_file::~output_file() {
  if (is_open()) ::close(fd_of(handle_));
}

void output_file::create_new(const fs::path& path, std::error_code& ec) {
  ec.clear();
  // 0666 and no fchmod: the kernel applies the umask as it does to any new file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    ec = last_error();
    return;
  }
  // Nobody else has the new file yet, so the lock is had at once (where the file system has
  // none, the file is only the less protected from remove_if_abandoned's age check).
  ::flock(fd, LOCK_EX | LOCK_NB);
  if (is_open()) ::close(fd_of(handle_));
  handle_ = fd;
}

void output_file::write_at(std::uint64_t at, std::string_view bytes, std::error_code& ec) {
  ec.clear();
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd_of(handle_), bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ec = n < 0 ? last_error() : std::error_code(ENOSPC, std::system_category());
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
}

void output_file::close(std::error_code& ec) {
  ec.clear();
  if (!is_open()) return;
  if (::close(fd_of(std::exchange(handle_, invalid))) != 0) ec = last_error();
}

void replace_file(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
  if (::rename(from.c_str(), to.c_str()) != 0) ec = last_error();
}

void rename_new(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
#if defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  // A file system that cannot rename so (NFS, some FUSE ones) still refuses a link to a taken name.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
    ec = last_error();
    return;
  }
#endif
  if (::link(from.c_str(), to.c_str()) != 0) {
    ec = last_error();
    return;
  }
  if (::unlink(from.c_str()) == 0) return;
  // The file under both names would leave the temporary name to nobody: undone, and told.
  ec = last_error();
  ::unlink(to.c_str());
}

bool remove_if_abandoned(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held, named;
  // Removed by its name only while the name still leads to the file locked here.
  bool gone = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
              ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
              named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
              ::unlink(path.c_str()) == 0;
  ::close(fd);
  return gone;
}

void remove_file_now(const path_char* path) noexcept {
  ::unlink(path);
}

}  // namespace rowlark::os

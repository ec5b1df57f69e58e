#include "xlsx/write/replacing_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "xlsx/model/xlsx_error.h"

namespace rowlark {

namespace {

// A path in a fixed buffer: vacant, being filled or emptied (hidden from visitors), named for a
// file being created (visitors wait until it is there or not), or listed.
struct temporary_slot {
  enum : int { vacant, busy, creating, listed };
  std::atomic<int> state{vacant};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

temporary_slot slots[replacing_temporary_slots];
// Set once by end_replacing_temporaries(). A creator stores `creating` and then reads this; the
// ender sets it and then reads the slots; all sequentially consistent, so either the creator
// sees it and creates nothing, or the ender sees the slot and waits to remove the file.
std::atomic<bool> temporaries_ended{false};

// Claims a slot for a file about to be created; -1 when none is free.
int claim_temporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (std::size_t i = 0; i < replacing_temporary_slots; ++i) {
    int expected = temporary_slot::vacant;
    if (!slots[i].state.compare_exchange_strong(expected, temporary_slot::busy)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(temporary_slot::creating);
    return static_cast<int>(i);
  }
  return -1;
}

void settle_temporary(int slot, bool created) {
  if (slot < 0) return;
  if (!created) slots[slot].path[0] = '\0';
  slots[slot].state.store(created ? temporary_slot::listed : temporary_slot::vacant,
                          std::memory_order_release);
}

// Creates the file with its slot claimed first and listed once it exists, with the signals the
// programs handle held back on this thread in between: a handler on another thread waits for
// the slot to settle, so it removes a file created an instant before the signal, and never a file
// of the same name that was there already.
int create_listed(const std::filesystem::path& path, int& slot) {
  sigset_t held, old;
  sigemptyset(&held);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
  pthread_sigmask(SIG_BLOCK, &held, &old);
  slot = claim_temporary(path.string());
  int fd = -1, err = ECANCELED;
  if (!temporaries_ended.load()) {
    // 0666 and no fchmod: the kernel applies the umask as it does to any new file.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    err = errno;
  }
  settle_temporary(slot, fd >= 0);
  if (fd < 0) slot = -1;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return fd;
}

void unlist_temporary(int slot) {
  if (slot < 0) return;
  slots[slot].state.store(temporary_slot::busy);
  slots[slot].path[0] = '\0';
  slots[slot].state.store(temporary_slot::vacant, std::memory_order_release);
}

std::string error_text(int err) {
  return std::system_category().message(err);
}

// Six letters or digits that differ between processes and between calls; O_EXCL, not the
// randomness, is what keeps an existing file safe.
std::string random_suffix() {
  static std::atomic<std::uint64_t> calls{0};
  std::uint64_t x =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(getpid()) << 32) ^ (calls++ * 0x9E3779B97F4A7C15u);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(6, ' ');
  for (char& c : s) {
    c = alphabet[x % 62];
    x /= 62;
  }
  return s;
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

[[noreturn]] void refuse(const std::filesystem::path& target, const std::string& why) {
  throw xlsx_error("cannot replace " + target.string() + ": " + why);
}

}  // namespace

std::filesystem::path replaced_file(const std::filesystem::path& target) {
  // As many links as the kernel follows in one path before it gives up with ELOOP.
  constexpr int max_links = 40;
  std::filesystem::path at = target;
  for (int links = 0; links <= max_links; ++links) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;
      refuse(target, error_text(errno));
    }
    if (S_ISREG(st.st_mode)) return at;
    if (!S_ISLNK(st.st_mode)) {
      std::string kind = kind_of(st.st_mode);
      refuse(target, at == target ? "it is " + kind + ", not a regular file"
                                  : "its link leads to " + at.string() + ", " + kind +
                                        ", not a regular file");
    }
    std::error_code ec;
    std::filesystem::path to = std::filesystem::read_symlink(at, ec);
    if (ec) refuse(target, ec.message());
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
  refuse(target, error_text(ELOOP));
}

void visit_replacing_temporaries(void (*visit)(const char* path)) noexcept {
  for (temporary_slot& s : slots) {
    // A file being created is there or not within microseconds; a second is beyond doubt.
    for (int waited = 0; s.state.load() == temporary_slot::creating && waited < 1000; ++waited) {
      const timespec ms{0, 1000000};
      nanosleep(&ms, nullptr);
    }
    if (s.state.load() == temporary_slot::listed) visit(s.path);
  }
}

void end_replacing_temporaries() noexcept {
  temporaries_ended.store(true);
  visit_replacing_temporaries([](const char* path) { ::unlink(path); });
}

replacing_file::replacing_file(const std::filesystem::path& target)
    : shown_(target), target_(replaced_file(target)) {
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temp_ = target_;
    temp_ += ".tmp" + random_suffix();
    fd_ = create_listed(temp_, slot_);
    if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
      int err = errno;
      temp_.clear();
      fail("create a temporary file beside", err);
    }
  }
}

replacing_file::~replacing_file() {
  discard();
}

void replacing_file::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  unlist_temporary(slot_);
  slot_ = -1;
}

void replacing_file::fail(const char* doing, int err) const {
  throw xlsx_error(std::string("cannot ") + doing + " " + shown_.string() + ": " + error_text(err));
}

void replacing_file::write(std::string_view bytes) {
  write_at(size_, bytes);
  size_ += bytes.size();
}

void replacing_file::write_at(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write", n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

void replacing_file::commit() {
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail("write", errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) fail("replace", errno);
  temp_.clear();
  unlist_temporary(slot_);
  slot_ = -1;
}

}  // namespace rowlark

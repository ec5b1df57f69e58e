#include "cli_signals.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "xlsx/write/replacing_file.h"

namespace rowlark::cli {

namespace {

// Read by the handler, so a fixed buffer behind a lock-free flag: no allocation, no lock.
struct reservation_slot {
  std::atomic<bool> set{false};
  char path[PATH_MAX] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flag");

reservation_slot reservation;

extern "C" void on_stop_signal(int sig) {
  const int saved_errno = errno;
  // No save that starts from here on leaves a file behind either.
  end_replacing_temporaries();
  struct stat st;
  if (reservation.set.load(std::memory_order_acquire) && ::stat(reservation.path, &st) == 0 &&
      st.st_size == 0)
    ::unlink(reservation.path);
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  errno = saved_errno;
  ::raise(sig);  // delivered with the default action once the handler returns
}

}  // namespace

void remove_partial_files_on_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old = {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa = {};
    sa.sa_handler = on_stop_signal;
    sigfillset(&sa.sa_mask);  // one handler at a time, whichever signal came first
    ::sigaction(sig, &sa, nullptr);
  }
}

void watch_reservation(const std::filesystem::path& reserved) {
  const std::string& text = reserved.native();
  if (text.size() >= sizeof reservation.path) return;
  reservation.set.store(false, std::memory_order_release);
  std::memcpy(reservation.path, text.c_str(), text.size() + 1);
  reservation.set.store(true, std::memory_order_release);
}

void forget_reservation() {
  reservation.set.store(false, std::memory_order_release);
}

}  // namespace rowlark::cli

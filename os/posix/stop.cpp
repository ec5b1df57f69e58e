#include "os/stop.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

namespace rowlark::os {

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Set once, before any handler is installed.
void (*stop_cleanup)() noexcept = nullptr;

extern "C" void on_stop_signal(int sig) {
  const int saved_errno = errno;
  stop_cleanup();
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  errno = saved_errno;
  ::raise(sig);  // delivered with the default action once the handler returns
}

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : stop_signals) sigaddset(&set, sig);
  return set;
}

// What stops_held() found on its thread, for its destructor.
thread_local sigset_t held_before;

}  // namespace

void on_stop(void (*cleanup)() noexcept) {
  stop_cleanup = cleanup;
  for (int sig : stop_signals) {
    struct sigaction old = {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa = {};
    sa.sa_handler = on_stop_signal;
    sigfillset(&sa.sa_mask);  // one handler at a time, whichever signal came first
    ::sigaction(sig, &sa, nullptr);
  }
}

stops_held::stops_held() {
  sigset_t set = stop_set();
  pthread_sigmask(SIG_BLOCK, &set, &held_before);
}

stops_held::~stops_held() {
  pthread_sigmask(SIG_SETMASK, &held_before, nullptr);
}

void sleep_a_millisecond() noexcept {
  const timespec ms{0, 1000000};
  nanosleep(&ms, nullptr);
}

}  // namespace rowlark::os

/*
 * Writes text as plain bytes to the two standard descriptors, going on after a partial write until
 * nothing is left.
 */
#include "os/console.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace rowlark::os {

namespace {

int fd_of(stream s) {
  return s == stream::out ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

void prepare_console() {
  std::signal(SIGPIPE, SIG_IGN);
}

bool ansi_terminal(stream s) {
  return ::isatty(fd_of(s)) != 0;
}

std::error_code write_text(stream s, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd_of(s), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {errno, std::system_category()};
    // No progress and no error either: reported as a full disk, since trying again could loop
    // forever.
    if (n == 0) return {ENOSPC, std::system_category()};
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace rowlark::os

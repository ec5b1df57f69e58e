/*
 * Answers from argv, /proc and getpid(). The arguments' bytes are copied unchecked, and without
 * Linux's /proc/self/exe link the executable's path is empty.
 */
#include "os/process.h"

#include <unistd.h>

#include <system_error>

namespace rowlark::os {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::filesystem::path executable_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

std::uint64_t process_id() {
  return static_cast<std::uint64_t>(::getpid());
}

}  // namespace rowlark::os

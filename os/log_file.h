// A log file that programs running side by side append to: every record lands whole, and one
// process at a time may count its lines or rename it, under a lock that every writer takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "os/files.h"

namespace rowlark::os {

class log_file {
 public:
  log_file() = default;
  ~log_file();
  log_file(const log_file&) = delete;
  log_file& operator=(const log_file&) = delete;

  // Opens the file for appending, creating it; for reading too where that is allowed (a log we
  // may only write is still written).
  void open(const std::filesystem::path& path, std::error_code& ec);
  // Appends `record` whole, after every record before it: on POSIX in one write with O_APPEND,
  // on Windows under lock(). The file's size just after it.
  std::uint64_t append(std::string_view record, std::error_code& ec);
  // Reads up to `n` bytes at `at`: the count read, 0 at the end.
  std::size_t read_at(std::uint64_t at, char* buf, std::size_t n, std::error_code& ec);
  std::optional<file_identity> identity() const;
  std::optional<std::uint64_t> size() const;

  // Exclusive among the processes that lock the file, waiting for it; unlock() ends it.
  bool lock();
  void unlock();

 private:
  static constexpr std::intptr_t invalid = -1;
  std::intptr_t handle_ = invalid;
};

}  // namespace rowlark::os

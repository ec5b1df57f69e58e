// An archive's bytes read at any offset, from a file or from memory. The file is read through the
// operating-system layer (64-bit offsets, UTF-16 and long names on Windows), so that every
// platform reads zips the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "os/files.h"

namespace rowlark {

class byte_input {
 public:
  // Both throw xlsx_error naming `name`: the file is missing, a folder, a device or a FIFO, or
  // cannot be opened. The bytes must outlive the object.
  byte_input(const std::filesystem::path& path, const std::string& name);
  byte_input(std::string_view bytes, const std::string& name);

  std::uint64_t size() const { return size_; }
  // The `n` bytes at `at`, which must lie inside: straight out of memory, or read from the file
  // into `buf` (of `n` bytes at least). The view lasts until the next read into `buf`.
  std::string_view read(std::uint64_t at, std::size_t n, char* buf);
  // Whether the bytes are in memory already, where read() needs no buffer of its own.
  bool in_memory() const { return !file_.is_open(); }

 private:
  [[noreturn]] void fail(const std::string& what) const;

  std::string name_;
  std::string_view memory_;
  os::input_file file_;
  std::uint64_t size_ = 0;
};

}  // namespace rowlark

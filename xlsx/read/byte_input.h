// An archive's bytes read at any offset, from a file or from memory. The file is read with the
// standard library alone (64-bit offsets, wide names on Windows), so that every platform reads
// zips the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace rowlark {

class byte_input {
 public:
  // Both throw xlsx_error naming `name`. The bytes must outlive the object.
  byte_input(const std::filesystem::path& path, const std::string& name);
  byte_input(std::string_view bytes, const std::string& name);

  std::uint64_t size() const { return size_; }
  // The `n` bytes at `at`, which must lie inside: straight out of memory, or read from the file
  // into `buf` (of `n` bytes at least). The view lasts until the next read into `buf`.
  std::string_view read(std::uint64_t at, std::size_t n, char* buf);
  // Whether the bytes are in memory already, where read() needs no buffer of its own.
  bool in_memory() const { return !file_.is_open(); }

 private:
  std::string name_;
  std::string_view memory_;
  std::ifstream file_;
  std::uint64_t size_ = 0;
};

}  // namespace rowlark

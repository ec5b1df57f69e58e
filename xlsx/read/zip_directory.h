// A zip archive's central directory, found through its end records: every entry with the sizes,
// CRC and flags that reading it is checked against, and the room its data may take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/read/byte_input.h"

namespace rowlark {

namespace zip_flags {
inline constexpr std::uint16_t encrypted = 1 << 0;
inline constexpr std::uint16_t descriptor = 1 << 3;  // CRC and sizes follow the data
inline constexpr std::uint16_t strong_encryption = 1 << 6;
inline constexpr std::uint16_t utf8_name = 1 << 11;
}  // namespace zip_flags

struct zip_entry {
  static constexpr std::size_t none = ~std::size_t{0};

  std::string name;  // UTF-8
  std::uint16_t flags = 0, method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0, size = 0;
  std::uint64_t header_offset = 0;  // of its local header
  // The local header, the data and its descriptor end by room_end: where the entry `next` has
  // its local header, or where the directory starts (next == none), whichever comes first. An
  // entry that shares its local header with another has no room at all.
  std::uint64_t room_end = 0;
  std::size_t next = none;
};

// Throws xlsx_error naming `name` when `in` is not a zip archive or its directory is damaged.
std::vector<zip_entry> read_zip_directory(byte_input& in, const std::string& name);

// Little-endian numbers of 2, 4 or 8 bytes from `at` (which the caller checked is inside).
std::uint64_t little_endian(std::string_view s, std::size_t at, int bytes);

// Whether `n` bytes from `at` end by `end`, without overflowing.
inline bool fits(std::uint64_t at, std::uint64_t n, std::uint64_t end) {
  return at <= end && n <= end - at;
}

}  // namespace rowlark

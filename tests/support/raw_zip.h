// Zip archives written byte by byte, in the forms other writers use (Zip64 records for small
// entries, data descriptors, comments, local extra fields of their own) and with every field
// where a test can change it, for the tests of the zip reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rowlark::testing {

struct raw_entry {
  enum class descriptor { none, plain32, signed32, plain64, signed64 };

  raw_entry(std::string name_, std::string content_, bool stored_ = false)
      : name(std::move(name_)), content(std::move(content_)), stored(stored_) {}

  std::string name, content;
  bool stored = false;
  int level = 6;  // of deflate
  bool utf8_flag = true;
  // Zip64 fields for the sizes and the offset, with sentinels in their place, in both headers.
  bool zip64 = false;
  // CRC and sizes after the data (flag bit 3), zero in the local header; with or without the
  // descriptor's signature, and with sizes of 4 or 8 bytes.
  descriptor after = descriptor::none;
  std::string local_extra;  // an extra field the local header has and the central one has not
};

struct raw_zip {
  std::string bytes;
  // Where each entry's local and central headers start, and the end records.
  std::vector<std::size_t> local_at, central_at;
  std::size_t directory_at = 0, zip64_end_at = 0, end_at = 0;
};

// `zip64_end`: Zip64 end records before the end record, whose fields hold sentinels.
raw_zip build_raw_zip(const std::vector<raw_entry>& entries, bool zip64_end = false,
                      const std::string& comment = "");

// Raw deflate (no zlib header) of `content`.
std::string raw_deflate(const std::string& content, int level = 6);
// Writes `value` little-endian over `width` bytes of `bytes` at `at`.
void poke(std::string& bytes, std::size_t at, std::uint64_t value, int width);

}  // namespace rowlark::testing

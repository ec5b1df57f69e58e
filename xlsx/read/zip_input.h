// The package's zip archive as the reader sees it: parts found by name, read whole or in chunks,
// under limits that stop a zip bomb before it fills the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xlsx/read/byte_input.h"
#include "xlsx/read/inflater.h"
#include "xlsx/read/zip_directory.h"

namespace rowlark {

// The largest report rowlark writes (1,048,576 rows of 40 columns a side) holds a detail sheet of
// about 6 GiB of XML, and it must read back; a zip bomb is stopped by the ratio long before.
struct zip_limits {
  std::uint64_t entry_max = std::uint64_t{16} << 30;  // inflated bytes of one part
  std::uint64_t total_max = std::uint64_t{32} << 30;  // inflated bytes of all parts read
  // A part parsed whole (the workbook, styles, relationships) is held in memory with its tree.
  std::uint64_t whole_part_max = std::uint64_t{256} << 20;
  // Inflated / compressed, checked only once a part has inflated beyond ratio_floor: XML packs
  // well, but not a thousandfold over megabytes.
  std::uint64_t ratio_max = 1000;
  std::uint64_t ratio_floor = std::uint64_t{64} << 20;
};

class zip_input;

// One part being read, stored or deflated; counts what it delivers against the limits, and checks
// its CRC and sizes (and its data descriptor, where it has one) before its last bytes go out.
class zip_part_reader {
 public:
  zip_part_reader(zip_input& owner, std::string part, std::uint64_t index);
  ~zip_part_reader();
  zip_part_reader(const zip_part_reader&) = delete;
  zip_part_reader& operator=(const zip_part_reader&) = delete;

  // Up to `cap` bytes; 0 at the end of the part.
  std::size_t read(char* buf, std::size_t cap);
  std::uint64_t declared_size() const { return entry_.size; }
  const std::string& part() const { return part_; }

 private:
  void find_data();
  std::size_t copy_stored(char* buf, std::size_t cap);
  std::size_t inflate_some(char* buf, std::size_t cap);
  void count(std::size_t n);
  void finish();
  void check_descriptor();
  std::string trouble(const std::string& why) const;
  [[noreturn]] void fail(const std::string& what) const;

  zip_input& owner_;
  std::string part_;
  const zip_entry& entry_;
  std::unique_ptr<inflater> inflater_;        // none for a stored part
  std::vector<char> in_;                      // compressed bytes read from a file
  std::uint64_t data_at_ = 0, data_end_ = 0;  // the compressed bytes not read yet
  std::uint64_t got_ = 0;
  std::uint32_t crc_ = 0;  // of a stored part
  bool ended_ = false;
};

class zip_input {
 public:
  struct in_memory {};
  // Both throw xlsx_error naming `name` when the input is missing, is not a zip archive or has a
  // damaged directory. The bytes must outlive the object.
  zip_input(const std::filesystem::path& path, std::string name);
  zip_input(in_memory, std::string_view bytes, std::string name);
  ~zip_input();
  zip_input(const zip_input&) = delete;
  zip_input& operator=(const zip_input&) = delete;

  const std::string& name() const { return name_; }
  // Part names are matched as the package format asks: without a leading "/", case-insensitive,
  // and with "\" read as "/" (some Windows tools write those).
  bool has(std::string_view part) const;
  std::string read_all(std::string_view part);
  std::uint64_t declared_size(std::string_view part) const;
  // Streams a part that exists (check has() first).
  zip_part_reader open(std::string_view part) {
    return zip_part_reader(*this, std::string(part), index_of(part));
  }

  [[noreturn]] void fail(std::string_view part, const std::string& what) const;
  [[noreturn]] void fail(const std::string& what) const;

  zip_limits limits;

 private:
  friend class zip_part_reader;
  void index_entries();
  std::uint64_t index_of(std::string_view part) const;
  void count_inflated(std::string_view part, std::uint64_t n);

  std::string name_;
  std::optional<byte_input> bytes_;
  std::vector<zip_entry> entries_;
  std::unordered_map<std::string, std::uint64_t> parts_;
  std::uint64_t total_ = 0;
};

// The key a part name is looked up by.
std::string part_key(std::string_view name);

}  // namespace rowlark

// The records of a zip archive as bytes: the header before each entry's data, its entry in the
// central directory, and the end records. Zip64 fields appear only where a value needs them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace rowlark::zip_records {

struct limits {
  // A size or an offset at or past this is written in a Zip64 field; an entry count at or past
  // zip64_entries_from gets the Zip64 end records. Tests lower them to reach Zip64 cheaply.
  std::uint64_t zip64_from = 0xFFFFFFFF;
  std::uint64_t zip64_entries_from = 0xFFFF;
};

struct dos_stamp {
  std::uint16_t time = 0, date = 0;
};
// `t` as a local DOS date and time, clamped to the years 1980-2107 the format can hold.
dos_stamp dos_stamp_of(std::time_t t);

struct entry {
  std::string name;  // UTF-8
  bool deflated = true;
  int level = 1;  // for the hint in the flags
  dos_stamp stamp;
  std::uint32_t crc = 0;
  std::uint64_t size = 0, compressed = 0, offset = 0;
  // The local header keeps 20 bytes of extra field for Zip64 sizes, an ignored padding field
  // until they turn out to be needed: set for an entry whose sizes are unknown when its header is
  // written.
  bool room_for_zip64 = false;
};

// Whether the entry's sizes need the Zip64 field of its local header.
bool sizes_need_zip64(const entry& e, const limits& lim);
// The same length whatever the sizes, so that the header can be written again over itself once
// they are known.
std::string local_header(const entry& e, const limits& lim);
std::string central_header(const entry& e, const limits& lim);
// The end of central directory record, after the Zip64 ones when the directory needs them.
std::string end_records(std::uint64_t entries, std::uint64_t directory_offset,
                        std::uint64_t directory_size, const limits& lim);

}  // namespace rowlark::zip_records

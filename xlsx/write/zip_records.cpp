#include "xlsx/write/zip_records.h"

#include "os/clock.h"

namespace rowlark::zip_records {

namespace {

constexpr std::uint32_t sentinel32 = 0xFFFFFFFF;
constexpr std::uint16_t sentinel16 = 0xFFFF;
constexpr std::uint16_t utf8_names = 1 << 11;
constexpr std::uint16_t made_by_unix = 3 << 8;
// A regular file, rw-r--r--: what unzip gives an extracted part.
constexpr std::uint32_t unix_file_attributes = 0100644u << 16;
// The room a local header keeps for Zip64 sizes: the Zip64 field's id and length, then the two
// sizes of 8 bytes each.
constexpr std::uint16_t zip64_field = 0x0001;
constexpr std::uint16_t zip64_local_length = 16;
// Until then the room is an Open Packaging growth hint: padding that readers skip (its id is
// registered for exactly that) and that Excel itself writes.
constexpr std::uint16_t growth_hint_field = 0xA220;
constexpr std::uint16_t growth_hint_signature = 0xA028;

void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(s, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::string& s, std::uint64_t v) {
  put32(s, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
  put32(s, static_cast<std::uint32_t>(v >> 32));
}

// The value, or the sentinel that sends a reader to its Zip64 field.
std::uint32_t field32(std::uint64_t v, const limits& lim) {
  return v >= lim.zip64_from ? sentinel32 : static_cast<std::uint32_t>(v);
}

bool any_zip64(const entry& e, const limits& lim) {
  return sizes_need_zip64(e, lim) || e.offset >= lim.zip64_from;
}

std::uint16_t version_needed(const entry& e, const limits& lim) {
  if (any_zip64(e, lim)) return 45;
  return e.deflated ? 20 : 10;
}

// Bits 1-2 tell how hard the deflater tried, as zip tools set them.
std::uint16_t flags(const entry& e) {
  std::uint16_t f = utf8_names;
  if (!e.deflated) return f;
  if (e.level == 1) return f | 0x6;
  if (e.level == 2) return f | 0x4;
  if (e.level >= 8) return f | 0x2;
  return f;
}

// What local and central headers share, from "version needed" to the name's length.
void common_fields(std::string& s, const entry& e, const limits& lim, std::uint32_t size,
                   std::uint32_t compressed) {
  put16(s, version_needed(e, lim));
  put16(s, flags(e));
  put16(s, e.deflated ? 8 : 0);
  put16(s, e.stamp.time);
  put16(s, e.stamp.date);
  put32(s, e.crc);
  put32(s, compressed);
  put32(s, size);
  put16(s, static_cast<std::uint16_t>(e.name.size()));
}

std::string local_extra(const entry& e, const limits& lim) {
  std::string x;
  if (!e.room_for_zip64) return x;
  if (sizes_need_zip64(e, lim)) {
    put16(x, zip64_field);
    put16(x, zip64_local_length);
    put64(x, e.size);
    put64(x, e.compressed);
  } else {
    put16(x, growth_hint_field);
    put16(x, zip64_local_length);
    put16(x, growth_hint_signature);
    put16(x, zip64_local_length - 4);  // the padding that follows
    x.append(zip64_local_length - 4, '\0');
  }
  return x;
}

std::string central_extra(const entry& e, const limits& lim) {
  std::string data;
  if (e.size >= lim.zip64_from) put64(data, e.size);
  if (e.compressed >= lim.zip64_from) put64(data, e.compressed);
  if (e.offset >= lim.zip64_from) put64(data, e.offset);
  if (data.empty()) return data;
  std::string x;
  put16(x, zip64_field);
  put16(x, static_cast<std::uint16_t>(data.size()));
  return x + data;
}

}  // namespace

bool sizes_need_zip64(const entry& e, const limits& lim) {
  return e.size >= lim.zip64_from || e.compressed >= lim.zip64_from;
}

std::string local_header(const entry& e, const limits& lim) {
  bool big = sizes_need_zip64(e, lim);
  std::string extra = local_extra(e, lim);
  std::string s;
  put32(s, 0x04034b50);
  // A Zip64 local header carries both sizes in its extra field and sentinels here.
  common_fields(s, e, lim, big ? sentinel32 : static_cast<std::uint32_t>(e.size),
                big ? sentinel32 : static_cast<std::uint32_t>(e.compressed));
  put16(s, static_cast<std::uint16_t>(extra.size()));
  return s + e.name + extra;
}

std::string central_header(const entry& e, const limits& lim) {
  std::string extra = central_extra(e, lim);
  std::string s;
  put32(s, 0x02014b50);
  put16(s, made_by_unix | 45);
  common_fields(s, e, lim, field32(e.size, lim), field32(e.compressed, lim));
  put16(s, static_cast<std::uint16_t>(extra.size()));
  put16(s, 0);  // comment length
  put16(s, 0);  // disk number
  put16(s, 0);  // internal attributes
  put32(s, unix_file_attributes);
  put32(s, field32(e.offset, lim));
  return s + e.name + extra;
}

std::string end_records(std::uint64_t entries, std::uint64_t directory_offset,
                        std::uint64_t directory_size, const limits& lim) {
  bool many = entries >= lim.zip64_entries_from;
  bool far = directory_offset >= lim.zip64_from || directory_size >= lim.zip64_from;
  std::string s;
  if (many || far) {
    std::uint64_t at = directory_offset + directory_size;
    put32(s, 0x06064b50);
    put64(s, 44);  // the size of the rest of this record
    put16(s, made_by_unix | 45);
    put16(s, 45);
    put32(s, 0);  // this disk
    put32(s, 0);  // the disk where the directory starts
    put64(s, entries);
    put64(s, entries);
    put64(s, directory_size);
    put64(s, directory_offset);
    put32(s, 0x07064b50);  // the locator of the record above
    put32(s, 0);
    put64(s, at);
    put32(s, 1);  // disks in all
  }
  std::uint16_t count = many ? sentinel16 : static_cast<std::uint16_t>(entries);
  put32(s, 0x06054b50);
  put16(s, 0);
  put16(s, 0);
  put16(s, count);
  put16(s, count);
  put32(s, field32(directory_size, lim));
  put32(s, field32(directory_offset, lim));
  put16(s, 0);  // comment length
  return s;
}

dos_stamp dos_stamp_of(std::time_t t) {
  std::tm tm = os::local_time(t);
  int year = tm.tm_year + 1900;
  if (year < 1980) return {0, (1 << 5) | 1};
  if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  return {static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2)),
          static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday)};
}

}  // namespace rowlark::zip_records

/*
 * Builds zip archives in memory, with each field written explicitly. build_raw_zip packs each
 * entry once, appends its local header, data and optional descriptor, then writes the central
 * directory from the same packed values and closes with the end records. It notes the offset of
 * each header and record as it goes, so that poke can later overwrite a field in place.
 */
#include "tests/support/raw_zip.h"

#include <zlib.h>

#include <stdexcept>

namespace rowlark::testing {

namespace {

using descriptor = raw_entry::descriptor;

// Keeps only the low width bytes, lowest first: 0x04034b50 over 4 bytes comes out as 50 4b 03 04,
// "PK" and two more.
void put(std::string& s, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// What both headers of an entry must agree on; offset is where its local header starts.
struct packed {
  std::string data;
  std::uint32_t crc = 0;
  std::uint64_t offset = 0;
};

std::uint16_t flags_of(const raw_entry& e) {
  return static_cast<std::uint16_t>((e.after != descriptor::none ? 1 << 3 : 0) |
                                    (e.utf8_flag ? 1 << 11 : 0));
}

// The fields local and central headers share, from "version needed" to the name's length.
void common(std::string& s, const raw_entry& e, const packed& p, bool in_local) {
  // Only the local header defers its values; the central one gives the real CRC even when a
  // descriptor follows the data. With zip64 the size sentinels win over the zeros, which then go
  // into the Zip64 field.
  const bool later = in_local && e.after != descriptor::none;
  put(s, e.zip64 ? 45 : 20, 2);
  put(s, flags_of(e), 2);
  put(s, e.stored ? 0 : 8, 2);
  put(s, 0x6000, 2);  // 12:00
  put(s, 0x5821, 2);  // 2024-01-01
  put(s, later ? 0 : p.crc, 4);
  put(s, e.zip64 ? 0xFFFFFFFF : later ? 0 : p.data.size(), 4);
  put(s, e.zip64 ? 0xFFFFFFFF : later ? 0 : e.content.size(), 4);
  put(s, e.name.size(), 2);
}

// The length counts the values alone: two of them give 16, in a field of 20 bytes.
std::string zip64_field(const std::vector<std::uint64_t>& values) {
  std::string x;
  put(x, 1, 2);
  put(x, 8 * values.size(), 2);
  for (std::uint64_t v : values) put(x, v, 8);
  return x;
}

std::string local_header(const raw_entry& e, const packed& p) {
  std::string extra = e.local_extra;
  if (e.zip64) {
    const bool later = e.after != descriptor::none;
    // The Zip64 field holds the uncompressed size first, the reverse of the header's own order.
    extra = zip64_field({later ? 0 : e.content.size(), later ? 0 : p.data.size()}) + extra;
  }
  std::string s;
  put(s, 0x04034b50, 4);
  common(s, e, p, true);
  put(s, extra.size(), 2);
  return s + e.name + extra;
}

// The sizes run compressed, then uncompressed. plain32 takes 12 bytes and signed64 takes 24.
std::string data_descriptor(const raw_entry& e, const packed& p) {
  std::string s;
  if (e.after == descriptor::signed32 || e.after == descriptor::signed64) put(s, 0x08074b50, 4);
  const int width = e.after == descriptor::plain64 || e.after == descriptor::signed64 ? 8 : 4;
  put(s, p.crc, 4);
  put(s, p.data.size(), width);
  put(s, e.content.size(), width);
  return s;
}

std::string central_header(const raw_entry& e, const packed& p) {
  // local_extra is left out here, so the two extra lengths can differ and the data's start must be
  // worked out from the local header.
  std::string extra = e.zip64 ? zip64_field({e.content.size(), p.data.size(), p.offset}) : "";
  std::string s;
  put(s, 0x02014b50, 4);
  // The high byte, 3, says Unix, which is why the external attributes below carry a file mode in
  // their upper half.
  put(s, (3 << 8) | 45, 2);
  common(s, e, p, false);
  put(s, extra.size(), 2);
  put(s, 0, 2);  // comment
  put(s, 0, 2);  // disk
  put(s, 0, 2);  // internal attributes
  put(s, 0100644u << 16, 4);
  put(s, e.zip64 ? 0xFFFFFFFF : p.offset, 4);
  return s + e.name + extra;
}

}  // namespace

std::string raw_deflate(const std::string& content, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("raw_deflate: no deflater");
  // An output of deflateBound's size lets a single Z_FINISH call complete the stream.
  std::string out(deflateBound(&z, content.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("raw_deflate: deflate failed");
  return out;
}

// The length of bytes does not change, so at + width must lie within it.
void poke(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

raw_zip build_raw_zip(const std::vector<raw_entry>& entries, bool zip64_end,
                      const std::string& comment) {
  raw_zip z;
  std::vector<packed> packs;
  for (const raw_entry& e : entries) {
    packed& p = packs.emplace_back();
    p.data = e.stored ? e.content : raw_deflate(e.content, e.level);
    p.crc = static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(e.content.data()), e.content.size()));
    // Taken before the header is appended, so it is the header's own start.
    p.offset = z.bytes.size();
    z.local_at.push_back(z.bytes.size());
    z.bytes += local_header(e, p) + p.data;
    if (e.after != descriptor::none) z.bytes += data_descriptor(e, p);
  }
  z.directory_at = z.bytes.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    z.central_at.push_back(z.bytes.size());
    z.bytes += central_header(entries[i], packs[i]);
  }
  // Measured before the end records are added, as they are not part of the directory.
  const std::uint64_t directory_size = z.bytes.size() - z.directory_at;
  std::string& s = z.bytes;
  if (zip64_end) {
    z.zip64_end_at = s.size();
    put(s, 0x06064b50, 4);
    // The record's size without its signature and this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    put(s, 44, 8);
    put(s, (3 << 8) | 45, 2);
    put(s, 45, 2);
    put(s, 0, 4);
    put(s, 0, 4);
    put(s, entries.size(), 8);
    put(s, entries.size(), 8);
    put(s, directory_size, 8);
    put(s, z.directory_at, 8);
    // The locator, through which a reader going backwards from the end record finds the Zip64 one.
    put(s, 0x07064b50, 4);
    put(s, 0, 4);
    put(s, z.zip64_end_at, 8);
    put(s, 1, 4);
  }
  z.end_at = s.size();
  put(s, 0x06054b50, 4);
  put(s, 0, 2);
  put(s, 0, 2);
  put(s, zip64_end ? 0xFFFF : entries.size(), 2);
  put(s, zip64_end ? 0xFFFF : entries.size(), 2);
  put(s, zip64_end ? 0xFFFFFFFF : directory_size, 4);
  put(s, zip64_end ? 0xFFFFFFFF : z.directory_at, 4);
  put(s, comment.size(), 2);
  s += comment;
  return z;
}

}  // namespace rowlark::testing

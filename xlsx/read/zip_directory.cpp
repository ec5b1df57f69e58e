#include "xlsx/read/zip_directory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <optional>

#include "xlsx/model/xlsx_error.h"

namespace rowlark {

namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::size_t end_size = 22, locator_size = 20, zip64_end_size = 56, central_size = 46;
constexpr std::size_t comment_max = 0xFFFF;
constexpr std::uint32_t sentinel32 = 0xFFFFFFFF;
constexpr std::uint16_t sentinel16 = 0xFFFF;
constexpr std::uint16_t zip64_field = 0x0001;
// An .xlsx holds a few hundred entries; a directory this large is someone's attack on memory.
constexpr std::uint64_t directory_max = std::uint64_t{64} << 20;

constexpr unsigned char ole2_magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

[[noreturn]] void refuse(const std::string& name, const std::string& what) {
  throw xlsx_error(name + ": " + what);
}

// Why a file without an end record is no zip archive, from how it starts.
[[noreturn]] void refuse_non_zip(byte_input& in, const std::string& name) {
  std::array<char, sizeof ole2_magic> buf;
  std::string_view head = in.read(0, std::min<std::uint64_t>(in.size(), buf.size()), buf.data());
  if (head.empty()) refuse(name, "an empty file, not a zip package");
  if (head.size() == sizeof ole2_magic && std::memcmp(head.data(), ole2_magic, head.size()) == 0)
    refuse(name,
           "not an .xlsx package but an OLE2 compound file (a password-protected workbook or an "
           "old .xls file)");
  if (head.size() >= 4 && little_endian(head, 0, 4) == local_signature)
    refuse(name,
           "an incomplete zip package: the end record of its central directory is missing (a "
           "truncated file?)");
  refuse(name, "not a zip package");
}

struct end_records {
  std::uint64_t entries = 0, directory_size = 0, directory_offset = 0;
  std::uint64_t directory_limit = 0;  // the directory ends by here: where the end records start
  bool zip64 = false;
};

// The end record's offset: the last one whose comment ends the file, or else the last one that
// fits (some tools leave bytes after the archive).
std::optional<std::uint64_t> find_end(byte_input& in) {
  std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), end_size + comment_max));
  if (n < end_size) return std::nullopt;
  std::string buf(n, '\0');
  std::string_view tail = in.read(in.size() - n, n, buf.data());
  std::optional<std::uint64_t> fitting;
  for (std::size_t i = n - end_size + 1; i-- > 0;) {
    if (little_endian(tail, i, 4) != end_signature) continue;
    std::size_t comment = little_endian(tail, i + 20, 2);
    if (i + end_size + comment == n) return in.size() - n + i;
    if (!fitting && i + end_size + comment < n) fitting = in.size() - n + i;
  }
  return fitting;
}

void refuse_disks(const std::string& name) {
  refuse(name, "a zip package split across several disks, which is not supported");
}

// The Zip64 end record, found through its locator just before the end record.
void read_zip64_end(byte_input& in, const std::string& name, std::uint64_t locator_at,
                    end_records& out) {
  char buf[zip64_end_size];
  std::string_view locator = in.read(locator_at, locator_size, buf);
  std::uint64_t at = little_endian(locator, 8, 8);
  if (little_endian(locator, 4, 4) != 0 || little_endian(locator, 16, 4) > 1) refuse_disks(name);
  if (!fits(at, zip64_end_size, locator_at))
    refuse(name, "its Zip64 end record lies outside the file (a damaged file?)");
  std::string_view record = in.read(at, zip64_end_size, buf);
  if (little_endian(record, 0, 4) != zip64_end_signature)
    refuse(name, "its Zip64 end record is missing (a damaged file?)");
  if (little_endian(record, 16, 4) != 0 || little_endian(record, 20, 4) != 0 ||
      little_endian(record, 24, 8) != little_endian(record, 32, 8))
    refuse_disks(name);
  out.entries = little_endian(record, 32, 8);
  out.directory_size = little_endian(record, 40, 8);
  out.directory_offset = little_endian(record, 48, 8);
  out.directory_limit = at;
  out.zip64 = true;
}

end_records read_end(byte_input& in, const std::string& name) {
  std::optional<std::uint64_t> at = find_end(in);
  if (!at) refuse_non_zip(in, name);
  char buf[end_size];
  std::string_view end = in.read(*at, end_size, buf);
  end_records out;
  out.entries = little_endian(end, 10, 2);
  out.directory_size = little_endian(end, 12, 4);
  out.directory_offset = little_endian(end, 16, 4);
  out.directory_limit = *at;
  if (*at >= locator_size) {
    char head[4];
    if (little_endian(in.read(*at - locator_size, 4, head), 0, 4) == zip64_locator_signature) {
      // The Zip64 record holds the true values, where the end record may hold sentinels.
      read_zip64_end(in, name, *at - locator_size, out);
      return out;
    }
  }
  if (little_endian(end, 4, 2) != 0 || little_endian(end, 6, 2) != 0 ||
      little_endian(end, 8, 2) != out.entries)
    refuse_disks(name);
  return out;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += len;
  }
  return true;
}

// Names without the UTF-8 flag are in code page 437, unless they read as UTF-8 (as some tools
// write them without saying so).
std::string name_of(std::string_view raw, std::uint16_t flags) {
  if ((flags & zip_flags::utf8_name) || valid_utf8(raw)) return std::string(raw);
  static constexpr char32_t high[] =
      U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒"
      U"╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
  static_assert(sizeof high / sizeof high[0] == 129);
  std::string out;
  for (char ch : raw) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
      continue;
    }
    char32_t u = high[c - 0x80];
    if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

// The values of the Zip64 field that stand for the central header's sentinels, in their order.
void apply_zip64(std::string_view extra, zip_entry& e, bool size, bool compressed, bool offset,
                 const std::string& name) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    std::size_t len = little_endian(extra, at + 2, 2);
    if (at + 4 + len > extra.size()) break;
    if (little_endian(extra, at, 2) == zip64_field) {
      std::string_view data = extra.substr(at + 4, len);
      std::size_t need = 8 * (size + compressed + offset);
      if (data.size() < need)
        refuse(name, e.name + ": its Zip64 field is too short for the sizes it should hold");
      std::size_t k = 0;
      auto next = [&] { return little_endian(data, 8 * k++, 8); };
      if (size) e.size = next();
      if (compressed) e.compressed = next();
      if (offset) e.header_offset = next();
      return;
    }
    at += 4 + len;
  }
  refuse(name, e.name + ": its sizes are left to a Zip64 field it does not have");
}

// One central header at `at`; returns its length.
std::size_t read_central(std::string_view dir, std::size_t at, zip_entry& e,
                         const std::string& name) {
  if (at + central_size > dir.size() || little_endian(dir, at, 4) != central_signature)
    refuse(name,
           "its central directory is damaged (no entry at byte " + std::to_string(at) + " of it)");
  std::size_t name_len = little_endian(dir, at + 28, 2), extra_len = little_endian(dir, at + 30, 2);
  std::size_t length = central_size + name_len + extra_len + little_endian(dir, at + 32, 2);
  if (at + length > dir.size())
    refuse(name, "its central directory is damaged (an entry runs past its end)");
  e.flags = static_cast<std::uint16_t>(little_endian(dir, at + 8, 2));
  e.method = static_cast<std::uint16_t>(little_endian(dir, at + 10, 2));
  e.crc = static_cast<std::uint32_t>(little_endian(dir, at + 16, 4));
  e.compressed = little_endian(dir, at + 20, 4);
  e.size = little_endian(dir, at + 24, 4);
  e.header_offset = little_endian(dir, at + 42, 4);
  e.name = name_of(dir.substr(at + central_size, name_len), e.flags);
  bool big_size = e.size == sentinel32, big_compressed = e.compressed == sentinel32,
       far = e.header_offset == sentinel32;
  if (big_size || big_compressed || far)
    apply_zip64(dir.substr(at + central_size + name_len, extra_len), e, big_size, big_compressed,
                far, name);
  return length;
}

// Each entry's room: up to the next local header, or to the directory where that comes first.
void place(std::vector<zip_entry>& entries, std::uint64_t directory_offset) {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].header_offset < entries[b].header_offset;
  });
  for (std::size_t k = 0; k < order.size(); ++k) {
    zip_entry& e = entries[order[k]];
    auto same = [&](std::size_t j) {
      return j < order.size() && entries[order[j]].header_offset == e.header_offset;
    };
    e.room_end = directory_offset;
    if (same(k + 1) || (k > 0 && same(k - 1))) {
      e.next = order[same(k + 1) ? k + 1 : k - 1];
      e.room_end = std::min(e.header_offset, directory_offset);
    } else if (k + 1 < order.size() && entries[order[k + 1]].header_offset < directory_offset) {
      e.next = order[k + 1];
      e.room_end = entries[e.next].header_offset;
    }
  }
}

}  // namespace

std::uint64_t little_endian(std::string_view s, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

std::vector<zip_entry> read_zip_directory(byte_input& in, const std::string& name) {
  end_records end = read_end(in, name);
  if (!fits(end.directory_offset, end.directory_size, end.directory_limit))
    refuse(name, "its central directory lies outside the file (a truncated or damaged file?)");
  if (end.directory_size > directory_max)
    refuse(name, "its central directory is larger than the " + std::to_string(directory_max >> 20) +
                     " MiB a package's may be");
  std::string buf(static_cast<std::size_t>(end.directory_size), '\0');
  std::string_view dir = in.read(end.directory_offset, buf.size(), buf.data());
  std::vector<zip_entry> entries;
  for (std::size_t at = 0; at < dir.size();)
    at += read_central(dir, at, entries.emplace_back(), name);
  // Without Zip64 records the count has 16 bits, and some writers let it wrap.
  std::uint64_t count = end.zip64 ? entries.size() : entries.size() & 0xFFFF;
  if (count != end.entries)
    refuse(name, "its central directory holds " + std::to_string(entries.size()) +
                     " entries where its end record says " + std::to_string(end.entries));
  place(entries, end.directory_offset);
  return entries;
}

}  // namespace rowlark

#include "xlsx/read/zip_input.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

#include "xlsx/model/xlsx_error.h"

namespace rowlark {

namespace {

constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t descriptor_signature = 0x08074b50;
constexpr std::size_t local_size = 30;
constexpr std::size_t descriptor_min = 12, descriptor_max = 24;
constexpr std::uint16_t stored = 0, deflated = 8;
// Compressed bytes given to the inflater at a time: read from a file, or pointed at in memory.
constexpr std::size_t file_chunk = std::size_t{1} << 18;
constexpr std::size_t memory_chunk = std::size_t{1} << 22;

std::string mib(std::uint64_t n) {
  return std::to_string(n >> 20) + " MiB";
}

std::string bytes(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::string method_name(std::uint16_t method) {
  switch (method) {
    case 1:
      return " (shrunk)";
    case 6:
      return " (imploded)";
    case 9:
      return " (Deflate64)";
    case 12:
      return " (bzip2)";
    case 14:
      return " (LZMA)";
    case 93:
      return " (Zstandard)";
    case 95:
      return " (xz)";
    case 98:
      return " (PPMd)";
    case 99:
      return " (AES encryption)";
    default:
      return "";
  }
}

}  // namespace

std::string part_key(std::string_view name) {
  std::string key(name);
  for (char& ch : key) {
    if (ch == '\\') ch = '/';
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  std::size_t lead = key.find_first_not_of('/');
  key.erase(0, lead == std::string::npos ? key.size() : lead);
  return key;
}

zip_input::zip_input(const std::filesystem::path& path, std::string name) : name_(std::move(name)) {
  bytes_.emplace(path, name_);
  entries_ = read_zip_directory(*bytes_, name_);
  index_entries();
}

zip_input::zip_input(in_memory, std::string_view bytes, std::string name) : name_(std::move(name)) {
  bytes_.emplace(bytes, name_);
  entries_ = read_zip_directory(*bytes_, name_);
  index_entries();
}

zip_input::~zip_input() = default;

void zip_input::index_entries() {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string& name = entries_[i].name;
    if (name.empty() || name.back() == '/') continue;  // folders
    auto [it, fresh] = parts_.emplace(part_key(name), i);
    if (!fresh)
      fail("zip entries \"" + entries_[it->second].name + "\" and \"" + name +
           "\" name the same part");
  }
}

bool zip_input::has(std::string_view part) const {
  return parts_.count(part_key(part)) != 0;
}

std::uint64_t zip_input::index_of(std::string_view part) const {
  auto it = parts_.find(part_key(part));
  if (it == parts_.end()) fail(part, "the part is missing");
  return it->second;
}

std::uint64_t zip_input::declared_size(std::string_view part) const {
  return entries_[index_of(part)].size;
}

std::string zip_input::read_all(std::string_view part) {
  zip_part_reader in(*this, std::string(part), index_of(part));
  auto too_large = [&] {
    fail(part, "is larger than the " + mib(limits.whole_part_max) + " a part read whole may be");
  };
  if (in.declared_size() > limits.whole_part_max) too_large();
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(in.declared_size(), 64u << 20)));
  std::array<char, 1 << 16> buf;
  while (std::size_t n = in.read(buf.data(), buf.size())) {
    out.append(buf.data(), n);
    if (out.size() > limits.whole_part_max) too_large();
  }
  return out;
}

void zip_input::count_inflated(std::string_view part, std::uint64_t n) {
  total_ += n;
  if (total_ > limits.total_max)
    fail(part, "the package inflates beyond " + mib(limits.total_max) + " in all");
}

void zip_input::fail(std::string_view part, const std::string& what) const {
  throw xlsx_error(name_ + ": " + std::string(part) + ": " + what);
}

void zip_input::fail(const std::string& what) const {
  throw xlsx_error(name_ + ": " + what);
}

// ---- zip_part_reader

zip_part_reader::zip_part_reader(zip_input& owner, std::string part, std::uint64_t index)
    : owner_(owner), part_(std::move(part)), entry_(owner.entries_[index]) {
  owner_.last_part_ = part_;
  if (entry_.flags & (zip_flags::encrypted | zip_flags::strong_encryption))
    fail("the zip entry is encrypted");
  if (entry_.size > owner_.limits.entry_max)
    fail("declares " + mib(entry_.size) + " uncompressed, beyond the limit of " +
         mib(owner_.limits.entry_max));
  if (entry_.method != stored && entry_.method != deflated)
    fail("the zip entry is compressed by method " + std::to_string(entry_.method) +
         method_name(entry_.method) + ", which is not supported (only stored and deflated " +
         "entries are)");
  if (entry_.method == stored && entry_.compressed != entry_.size)
    fail("the zip entry is stored, but its directory entry gives it " + bytes(entry_.compressed) +
         " of data for " + bytes(entry_.size));
  find_data();
  if (entry_.method == deflated) {
    inflater_ = make_inflater();
    if (!owner_.bytes_->in_memory()) in_.resize(file_chunk);
  }
}

zip_part_reader::~zip_part_reader() = default;

// The data starts after the local header's own name and extra field, whose lengths may differ
// from the central header's; it must end, with its descriptor, before the next entry's header
// and the directory.
void zip_part_reader::find_data() {
  byte_input& in = *owner_.bytes_;
  const std::uint64_t at = entry_.header_offset;
  const std::string where = " at byte " + std::to_string(at);
  if (!fits(at, local_size, in.size()))
    fail("its local header" + where + " lies past the end of the file");
  if (at >= entry_.room_end && entry_.next == zip_entry::none)
    fail("its local header" + where + " lies past the start of the central directory (a " +
         "damaged file?)");
  char buf[local_size];
  std::string_view head = in.read(at, local_size, buf);
  if (little_endian(head, 0, 4) != local_signature)
    fail("its local header" + where + " is missing (a damaged file?)");
  data_at_ = at + local_size + little_endian(head, 26, 2) + little_endian(head, 28, 2);
  const std::uint64_t trailer = entry_.flags & zip_flags::descriptor ? descriptor_min : 0;
  if (!fits(data_at_, entry_.compressed, in.size()))
    fail("its data (" + bytes(entry_.compressed) + ") would run past the end of the file");
  if (!fits(data_at_, entry_.compressed + trailer, entry_.room_end)) {
    if (entry_.next == zip_entry::none) fail("its data runs into the central directory");
    fail("its data overlaps the zip entry \"" + owner_.entries_[entry_.next].name +
         "\" (a zip bomb?)");
  }
  data_start_ = data_at_;
  data_end_ = data_at_ + entry_.compressed;
}

std::size_t zip_part_reader::read(char* buf, std::size_t cap) {
  if (ended_ || cap == 0) return 0;
  std::size_t n = 0;
  try {
    n = inflater_ ? inflate_some(buf, cap) : copy_stored(buf, cap);
  } catch (const inflate_error& e) {
    fail(trouble(e.what()));
  }
  count(n);
  if (ended_) finish();
  return n;
}

std::size_t zip_part_reader::copy_stored(char* buf, std::size_t cap) {
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(cap, data_end_ - data_at_));
  std::string_view got = owner_.bytes_->read(data_at_, n, buf);
  if (got.data() != buf) std::memcpy(buf, got.data(), n);
  crc_ = update_crc32(crc_, buf, n);
  data_at_ += n;
  ended_ = data_at_ == data_end_;
  return n;
}

// Fills the buffer unless the data ends first: readers of a part cut it into pieces by what each
// read brings, and reads cut short by the end of an input chunk would make more of them.
std::size_t zip_part_reader::inflate_some(char* buf, std::size_t cap) {
  std::size_t done = 0;
  while (done < cap) {
    if (inflater_->input_left() == 0 && data_at_ < data_end_) {
      byte_input& in = *owner_.bytes_;
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
          in.in_memory() ? memory_chunk : in_.size(), data_end_ - data_at_));
      std::string_view got = in.read(data_at_, n, in_.data());
      data_at_ += n;
      inflater_->give(got.data(), got.size());
    }
    const std::size_t left = inflater_->input_left();
    std::size_t n = inflater_->inflate(buf + done, cap - done);
    done += n;
    if (inflater_->finished()) {
      ended_ = true;
      break;
    }
    if (n > 0) continue;
    if (left == 0)
      throw inflate_error("its deflated data runs past its compressed size of " +
                          bytes(entry_.compressed));
    // An inflater that neither inflates nor takes input would be asked forever.
    if (inflater_->input_left() == left) throw inflate_error("its deflated data is corrupt");
  }
  return done;
}

void zip_part_reader::count(std::size_t n) {
  got_ += n;
  if (got_ > entry_.size) fail("inflates beyond its declared size");
  const zip_limits& lim = owner_.limits;
  if (got_ > lim.ratio_floor) {
    // What the inflater has taken so far, not the entry's whole compressed size: a bomb may pad
    // its end with bytes that do not pack, to look innocent taken whole.
    const std::uint64_t taken = data_at_ - data_start_ - (inflater_ ? inflater_->input_left() : 0);
    if (got_ / std::max<std::uint64_t>(taken, 1) > lim.ratio_max)
      fail("inflates more than " + std::to_string(lim.ratio_max) + " times its compressed size (" +
           bytes(got_) + " from the first " + bytes(taken) + ", a zip bomb?)");
  }
  owner_.count_inflated(part_, n);
}

// Run as soon as the data has ended, so that no part is taken whole that fails these.
void zip_part_reader::finish() {
  if ((inflater_ ? inflater_->crc() : crc_) != entry_.crc)
    fail(trouble("its data does not match its CRC"));
  if (got_ < entry_.size)
    fail("inflates to " + bytes(got_) + ", fewer than the " + bytes(entry_.size) + " it declares");
  if (inflater_) {
    std::uint64_t unused = inflater_->input_left() + (data_end_ - data_at_);
    if (unused > 0)
      fail(trouble("its deflated data ends " + bytes(unused) + " before its compressed size"));
  }
  if (entry_.flags & zip_flags::descriptor) check_descriptor();
}

// The descriptor may come with or without its signature, and with sizes of 4 or 8 bytes: any
// reading that gives the directory's CRC and sizes will do.
void zip_part_reader::check_descriptor() {
  std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>(descriptor_max, entry_.room_end - data_end_));
  char buf[descriptor_max];
  std::string_view d = owner_.bytes_->read(data_end_, n, buf);
  auto matches = [&](std::size_t at, int width) {
    std::size_t w = static_cast<std::size_t>(width);
    return at + 4 + 2 * w <= d.size() && little_endian(d, at, 4) == entry_.crc &&
           little_endian(d, at + 4, width) == entry_.compressed &&
           little_endian(d, at + 4 + w, width) == entry_.size;
  };
  if (matches(0, 4) || matches(0, 8)) return;
  if (little_endian(d, 0, 4) == descriptor_signature && (matches(4, 4) || matches(4, 8))) return;
  fail("its data descriptor disagrees with its central directory entry");
}

std::string zip_part_reader::trouble(const std::string& why) const {
  return std::string(inflater_ ? "cannot inflate" : "cannot read") + " the zip entry (" + why + ")";
}

void zip_part_reader::fail(const std::string& what) const {
  owner_.fail(part_, what);
}

}  // namespace rowlark

#include "xlsx/read/zip_input.h"

#include <isa-l/igzip_lib.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "xlsx/model/xlsx_error.h"

namespace rowlark {

namespace {

constexpr unsigned char ole2_magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool starts_ole2(std::string_view head) {
  return head.size() >= sizeof ole2_magic &&
         std::memcmp(head.data(), ole2_magic, sizeof ole2_magic) == 0;
}

std::string head_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<char, sizeof ole2_magic> buf{};
  in.read(buf.data(), buf.size());
  return std::string(buf.data(), static_cast<std::size_t>(in.gcount()));
}

std::string open_error(int code, std::string_view head) {
  if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) {
    if (starts_ole2(head))
      return "not an .xlsx package but an OLE2 compound file (a password-protected workbook or an "
             "old .xls file)";
    return "not a zip package";
  }
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string text = zip_error_strerror(&err);
  zip_error_fini(&err);
  return "cannot open the zip package (" + text + ")";
}

std::string mib(std::uint64_t n) {
  return std::to_string(n >> 20) + " MiB";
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
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) fail("no such file");
  if (std::filesystem::is_directory(path, ec)) fail("a folder, not a file");
  int code = 0;
  archive_.reset(zip_open(path.c_str(), ZIP_RDONLY, &code));
  if (!archive_) fail(open_error(code, head_of(path)));
  index_entries();
}

zip_input::zip_input(in_memory, std::string_view bytes, std::string name) : name_(std::move(name)) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (src) archive_.reset(zip_open_from_source(src, ZIP_RDONLY, &err));
  int code = zip_error_code_zip(&err);
  zip_error_fini(&err);
  if (!archive_) {
    if (src) zip_source_free(src);
    fail(open_error(code, bytes.substr(0, sizeof ole2_magic)));
  }
  index_entries();
}

zip_input::~zip_input() = default;

void zip_input::closer::operator()(zip* z) const {
  zip_discard(z);
}

void zip_input::index_entries() {
  zip_int64_t n = zip_get_num_entries(archive_.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* raw = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!raw || !*raw || raw[std::strlen(raw) - 1] == '/') continue;  // folders
    auto [it, fresh] = parts_.emplace(part_key(raw), static_cast<std::uint64_t>(i));
    if (!fresh) {
      const char* other = zip_get_name(archive_.get(), it->second, ZIP_FL_ENC_RAW);
      fail(std::string("zip entries \"") + (other ? other : "?") + "\" and \"" + raw +
           "\" name the same part");
    }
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
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), index_of(part), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return 0;
  return st.size;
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

// ---- fast_inflater

// ISA-L inflates deflated parts about twice as fast as zlib, which libzip uses; the worksheet is
// most of what a workbook holds, and its reading waits on nothing else. The CRC, which libzip
// checks for what it inflates, is checked here.
class fast_inflater {
 public:
  fast_inflater(zip_file* raw, std::uint32_t crc)
      : raw_(raw), crc_(crc), in_(std::size_t{1} << 18) {
    isal_inflate_init(&state_);
    state_.crc_flag = IGZIP_GZIP_NO_HDR;  // raw deflate, with the CRC of what comes out
  }

  // Up to `cap` bytes; 0 at the end. Throws std::runtime_error with the reason.
  std::size_t read(char* buf, std::size_t cap) {
    if (finished_) return 0;
    state_.next_out = reinterpret_cast<std::uint8_t*>(buf);
    state_.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(cap, 1u << 30));
    const std::uint32_t room = state_.avail_out;
    while (state_.avail_out > 0) {
      if (state_.avail_in == 0 && !input_done_) refill();
      int rc = isal_inflate(&state_);
      if (rc < 0) throw std::runtime_error("its deflated data is corrupt");
      if (state_.block_state == ISAL_BLOCK_FINISH) {
        finished_ = true;
        if (state_.crc != crc_) throw std::runtime_error("its data does not match its CRC");
        break;
      }
      if (state_.avail_in == 0 && input_done_)
        throw std::runtime_error("its deflated data ends early (a truncated file?)");
    }
    return room - state_.avail_out;
  }

 private:
  void refill() {
    zip_int64_t n = zip_fread(raw_, in_.data(), in_.size());
    if (n < 0) throw std::runtime_error(zip_file_strerror(raw_));
    input_done_ = n == 0;
    state_.next_in = in_.data();
    state_.avail_in = static_cast<std::uint32_t>(n);
  }

  zip_file* raw_;
  std::uint32_t crc_;
  std::vector<std::uint8_t> in_;
  inflate_state state_{};
  bool input_done_ = false, finished_ = false;
};

// ---- zip_part_reader

zip_part_reader::zip_part_reader(zip_input& owner, std::string part, std::uint64_t index)
    : owner_(owner), part_(std::move(part)) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(owner_.archive_.get(), index, 0, &st) != 0)
    owner_.fail(part_, "unreadable zip entry");
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    owner_.fail(part_, "the zip entry is encrypted");
  declared_ = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
  compressed_ = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  if (declared_ > owner_.limits.entry_max)
    owner_.fail(part_, "declares " + mib(declared_) + " uncompressed, beyond the limit of " +
                           mib(owner_.limits.entry_max));
  const bool deflated = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE &&
                        (st.valid & ZIP_STAT_CRC);
  file_ = zip_fopen_index(owner_.archive_.get(), index, deflated ? ZIP_FL_COMPRESSED : 0);
  if (file_ && deflated) fast_ = std::make_unique<fast_inflater>(file_, st.crc);
  if (!file_)
    owner_.fail(part_, std::string("cannot inflate the zip entry (") +
                           zip_strerror(owner_.archive_.get()) + ")");
}

zip_part_reader::~zip_part_reader() {
  if (file_) zip_fclose(file_);
}

std::size_t zip_part_reader::read(char* buf, std::size_t cap) {
  zip_int64_t n = 0;
  if (fast_) {
    try {
      n = static_cast<zip_int64_t>(fast_->read(buf, cap));
    } catch (const std::runtime_error& e) {
      owner_.fail(part_, std::string("cannot inflate the zip entry (") + e.what() + ")");
    }
  } else {
    n = zip_fread(file_, buf, cap);
  }
  if (n < 0)
    owner_.fail(part_,
                std::string("cannot inflate the zip entry (") + zip_file_strerror(file_) + ")");
  auto got = static_cast<std::uint64_t>(n);
  got_ += got;
  if (got_ > declared_) owner_.fail(part_, "inflates beyond its declared size");
  const zip_limits& lim = owner_.limits;
  if (got_ > lim.ratio_floor && got_ / std::max<std::uint64_t>(compressed_, 1) > lim.ratio_max)
    owner_.fail(part_, "inflates more than " + std::to_string(lim.ratio_max) +
                           " times its compressed size (a zip bomb?)");
  owner_.count_inflated(part_, got);
  return static_cast<std::size_t>(got);
}

}  // namespace rowlark

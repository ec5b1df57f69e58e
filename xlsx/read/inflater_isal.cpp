// The inflater on ISA-L, which computes the CRC as it inflates.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>

#include "xlsx/read/inflater.h"

namespace rowlark {

namespace {

// ISA-L counts sizes in 32 bits.
constexpr std::size_t step_max = std::size_t{1} << 30;

class isal_inflater final : public inflater {
 public:
  isal_inflater() {
    isal_inflate_init(&state_);
    state_.crc_flag = IGZIP_GZIP_NO_HDR;  // raw deflate, with the CRC of what comes out
  }

  void give(const char* data, std::size_t n) override {
    state_.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data));
    state_.avail_in = static_cast<std::uint32_t>(std::min(n, step_max));
  }

  std::size_t inflate(char* out, std::size_t cap) override {
    if (finished()) return 0;
    state_.next_out = reinterpret_cast<std::uint8_t*>(out);
    state_.avail_out = static_cast<std::uint32_t>(std::min(cap, step_max));
    const std::uint32_t room = state_.avail_out;
    if (isal_inflate(&state_) < 0) throw inflate_error("its deflated data is corrupt");
    return room - state_.avail_out;
  }

  bool finished() const override { return state_.block_state == ISAL_BLOCK_FINISH; }

  // Past the end, whole bytes ISA-L took into its bit buffer were never part of the data.
  std::size_t input_left() const override {
    std::size_t buffered = finished() ? static_cast<std::size_t>(state_.read_in_length / 8) : 0;
    return state_.avail_in + buffered;
  }

  std::uint32_t crc() const override { return state_.crc; }

 private:
  inflate_state state_{};
};

}  // namespace

std::unique_ptr<inflater> make_inflater() {
  return std::make_unique<isal_inflater>();
}

std::uint32_t update_crc32(std::uint32_t crc, const char* data, std::size_t n) {
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(data), n);
}

}  // namespace rowlark

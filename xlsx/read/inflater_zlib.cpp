// The inflater on zlib's raw inflate, for builds without ISA-L (Windows).
#include <zlib.h>

#include <algorithm>
#include <new>

#include "xlsx/read/inflater.h"

namespace rowlark {

namespace {

// zlib counts sizes in 32 bits.
constexpr std::size_t step_max = std::size_t{1} << 30;

class zlib_inflater final : public inflater {
 public:
  zlib_inflater() {
    // A negative window size: raw deflate, without the zlib header and trailer.
    if (inflateInit2(&stream_, -15) != Z_OK) throw std::bad_alloc();
  }
  ~zlib_inflater() override { inflateEnd(&stream_); }
  zlib_inflater(const zlib_inflater&) = delete;
  zlib_inflater& operator=(const zlib_inflater&) = delete;

  void give(const char* data, std::size_t n) override {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = static_cast<uInt>(std::min(n, step_max));
  }

  std::size_t inflate(char* out, std::size_t cap) override {
    if (finished_) return 0;
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = static_cast<uInt>(std::min(cap, step_max));
    const uInt room = stream_.avail_out;
    int rc = ::inflate(&stream_, Z_NO_FLUSH);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    // Z_BUF_ERROR only says that no progress was possible: the input ran out.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      throw inflate_error("its deflated data is corrupt");
    finished_ = rc == Z_STREAM_END;
    std::size_t n = room - stream_.avail_out;
    crc_ = update_crc32(crc_, out, n);
    return n;
  }

  bool finished() const override { return finished_; }
  std::size_t input_left() const override { return stream_.avail_in; }
  std::uint32_t crc() const override { return crc_; }

 private:
  z_stream stream_{};
  bool finished_ = false;
  std::uint32_t crc_ = 0;
};

}  // namespace

std::unique_ptr<inflater> make_inflater() {
  return std::make_unique<zlib_inflater>();
}

std::uint32_t update_crc32(std::uint32_t crc, const char* data, std::size_t n) {
  return static_cast<std::uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(data), static_cast<z_size_t>(n)));
}

}  // namespace rowlark

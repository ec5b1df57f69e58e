// Raw deflate data inflated, and the CRC-32 that zip entries carry, by whichever library the build
// chose (ROWLARK_INFLATE): ISA-L where it exists, being about twice as fast, zlib elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace rowlark {

// Deflated data that cannot be inflated; what() is the reason, for a message about the part.
class inflate_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class inflater {
 public:
  virtual ~inflater() = default;

  // The next compressed bytes, once input_left() is 0. They must stay until they are taken.
  virtual void give(const char* data, std::size_t n) = 0;
  // Up to `cap` inflated bytes; fewer (even none) when the input given runs out first, and none
  // once the data has ended. Throws inflate_error.
  virtual std::size_t inflate(char* out, std::size_t cap) = 0;
  // Whether the deflated data has ended; input_left() then counts the bytes given past its end.
  virtual bool finished() const = 0;
  virtual std::size_t input_left() const = 0;
  // The CRC-32 of every byte inflated so far.
  virtual std::uint32_t crc() const = 0;
};

std::unique_ptr<inflater> make_inflater();

// `crc` carried on over `n` more bytes (0 to start), by the same library.
std::uint32_t update_crc32(std::uint32_t crc, const char* data, std::size_t n);

}  // namespace rowlark

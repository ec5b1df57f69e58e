// Upper bounds on the matching characters of two texts that are cheap next to the ratio.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "engine/align/tuning.h"

namespace rowlark {

// Characters merged into 256 buckets, the alphabet of the bounds below: ASCII each in its own,
// as keys are mostly made of it, and the others in 128 by hash, few enough for a byte a
// character and enough to keep the subsequence of unlike texts far below what similar ones need.
using bucket_id = std::uint8_t;
inline bucket_id subsequence_bucket(char32_t c) {
  return static_cast<bucket_id>(
      c < 128 ? c
              : 128 + ((static_cast<std::uint32_t>(c) * tuning::hash_multiplier) >>
                       (32 - tuning::subsequence_hash_bits)));
}

// A text held against many others: the places of each of its buckets, in words of 64 places.
class subsequence_masks {
 public:
  subsequence_masks();
  void assign(std::span<const bucket_id> buckets);

  std::size_t size() const { return size_; }
  std::size_t words() const { return words_; }
  // The bucket's places, words() words, all zero where the text lacks the bucket: a branch on
  // absent buckets would be mispredicted at random.
  // A zero word precedes and follows each bucket's words.
  const std::uint64_t* places(bucket_id bucket) const { return masks_.data() + start_[bucket]; }

  // Bands of fewer diagonals than this fit in what near_places() gives.
  static constexpr std::size_t near_band = 57;
  // The bucket's places from at - 64 on (at from 0 on) in the low bits of a word, at least
  // near_band of them and zeros above: one unaligned load of the words' bytes and one shift,
  // where the places of any offset in words take two loads and three shifts.
  std::uint64_t near_places(bucket_id bucket, std::size_t at) const {
    static_assert(std::endian::native == std::endian::little,
                  "the words are read a byte at a time from their low end");
    std::uint64_t w;
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(places(bucket) - 1) + at / 8, sizeof w);
    return w >> (at % 8);
  }

 private:
  std::size_t size_ = 0, words_ = 0;
  std::vector<int> row_of_;                 // by bucket, 0 (a row of zeros) where absent
  std::array<std::uint32_t, 256> start_{};  // by bucket, where its words begin in masks_
  std::vector<bucket_id> used_;
  std::vector<std::uint64_t> masks_;
};

// The same places as words of 64 from every place on, for a text searched far along a list:
// subsequence_reaches then takes a band of fewer than 64 diagonals one load a row, where the
// masks take two loads and two shifts. 8 bytes a place for each bucket of the text, so only where
// that stays within 32 KB, as for keys of few distinct characters (assign leaves others without):
// larger windows, held for many rows at once, no longer stay in the caches, and keys of many
// characters were slower with them than with the masks.
class subsequence_windows {
 public:
  static constexpr std::size_t most_bytes = tuning::most_window_bytes;
  void assign(const subsequence_masks& masks);
  void clear() { words_.clear(); }
  bool empty() const { return words_.empty(); }
  // The bucket's places s ... s + 63 are word s + 63 (s from -63 on); all zero where the text
  // lacks the bucket.
  const std::uint64_t* of(bucket_id bucket) const { return words_.data() + rows_[bucket]; }

 private:
  std::vector<std::uint64_t> words_;
  std::array<std::uint32_t, 256> rows_{};  // offsets, so that a copy reads its own words
};

// The longest common subsequence of the two texts with characters merged into buckets, so at
// least matching_characters of either order: blocks found in order form a common subsequence,
// and merging characters only lengthens it. Computed bit-parallel over the held text.
std::size_t subsequence_bound(const subsequence_masks& held, std::span<const bucket_id> other);
std::size_t subsequence_bound(std::u32string_view a, std::u32string_view b);

// An upper bound on the matches of the other text's rows from a row on with the held text's
// places from a place on, which a subsequence asks now and then: the matches of the rows before
// are at most its length so far, so it rejects as soon as the two fall short of the need, long
// before the rows without growth alone do. The bound is told the rows before as counts by a
// grouping of buckets of its own, which the subsequence keeps as it goes: counted apart, they
// would cost more than the rows they save. Counts are kept in bytes, so only other texts of fewer
// than counted_below characters are bounded so.
class rest_bound {
 public:
  static constexpr std::size_t most_groups = 128;
  static constexpr std::size_t counted_below = 0xFF;
  // The group of each bucket, each below most_groups.
  virtual const std::array<std::uint8_t, 256>& groups() const = 0;
  // The bound for the rows past those counted, with the held text's places from `place` on.
  virtual std::size_t from(std::size_t place, const std::uint8_t* counted) = 0;

 protected:
  ~rest_bound() = default;
};

// Whether the texts can have `need` matching characters, by the same subsequence taken over a
// band of diagonals only: the k-th of m matches in order, at places i and j, leaves i - k
// characters of the held text and j - k of the other unmatched, so m >= need keeps
// j - (other - need) <= i <= j + (held - need). Cheaper than the whole bound as the band is
// narrower than the text, and it stops as soon as the answer is certain.
// `rest`, if any, is asked between rows of a narrow band.
bool subsequence_reaches(const subsequence_masks& held, std::span<const bucket_id> other,
                         std::size_t need, rest_bound* rest = nullptr);
// The same through the held text's windows, where it has them.
bool subsequence_reaches(const subsequence_masks& held, const subsequence_windows& windows,
                         std::span<const bucket_id> other, std::size_t need,
                         rest_bound* rest = nullptr);

}  // namespace rowlark

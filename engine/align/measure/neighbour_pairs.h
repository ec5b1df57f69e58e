// An upper bound on the matching characters of two texts from the pairs of neighbouring
// characters they share, for texts whose characters alone bound nothing (keys that are
// rearrangements of one another).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/align/measure/subsequence_bound.h"
#include "engine/align/tuning.h"

namespace rowlark {

// Which pairs of neighbouring characters a text holds, hashed into 512 buckets, one bit each:
// one cache line beside a key's other profiles.
struct alignas(64) neighbour_pairs {
  static constexpr std::size_t bits = std::size_t{1} << tuning::neighbour_pair_bits;
  std::array<std::uint64_t, bits / 64> words{};

  // The pairs of the text whose characters are these subsequence buckets; none for a text of
  // more than tuning::most_paired_characters, which pairs_may_reach() is not asked about.
  static neighbour_pairs of(std::span<const bucket_id> buckets);
  static bool kept_for(std::size_t length) { return length <= tuning::most_paired_characters; }
  // Buckets held by both.
  static std::size_t shared(const neighbour_pairs& x, const neighbour_pairs& y);
  // The same on a processor without a popcnt instruction (shared() takes it there).
  static std::size_t shared_without_popcnt(const neighbour_pairs& x, const neighbour_pairs& y);
  // Pairs of a text of `length` characters beyond the first in each of its buckets.
  std::size_t repeated(std::size_t length) const;
};

// Whether texts of lx and ly characters, the first with pairs x of which `repeated` repeat a
// bucket, and the second with pairs y, can have `need` matching characters. m matches lie in
// common blocks in order, and blocks that touch in both texts are one block, so between two
// blocks at least one text has an unmatched character: at most (lx - m) + (ly - m) + 1 blocks,
// each of s characters sharing its s - 1 pairs, so at least 3m - (lx + ly) - 1 pairs are shared,
// and merging pairs into buckets only adds to those. The bucket-wise shared pairs are at most
// the buckets both hold plus x's repeats.
inline bool pairs_may_reach(const neighbour_pairs& x, std::size_t repeated,
                            const neighbour_pairs& y, std::size_t lx, std::size_t ly,
                            std::size_t need) {
  if (3 * need <= lx + ly + 1 || !neighbour_pairs::kept_for(lx) || !neighbour_pairs::kept_for(ly))
    return true;
  return neighbour_pairs::shared(x, y) + repeated >= 3 * need - (lx + ly) - 1;
}

}  // namespace rowlark

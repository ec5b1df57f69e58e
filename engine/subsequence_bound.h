// An upper bound on the matching characters of two texts that is cheap next to the ratio.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace rowlark {

// A text prepared for the bound once, to be compared with many others.
struct subsequence_profile {
  explicit subsequence_profile(std::u32string_view text);
  std::size_t size() const { return buckets.size(); }

  std::vector<std::uint16_t> buckets;  // of each character
  // For texts of at most 64 characters: each bucket held, with its places as bits.
  std::vector<std::pair<std::uint16_t, std::uint64_t>> places;
};

// The longest common subsequence of the two texts with characters merged into hash buckets, so
// at least matching_characters of either order: blocks found in order form a common subsequence,
// and merging characters only lengthens it. Computed bit-parallel over the shorter text.
std::size_t subsequence_bound(const subsequence_profile& a, const subsequence_profile& b);
std::size_t subsequence_bound(std::u32string_view a, std::u32string_view b);

}  // namespace rowlark

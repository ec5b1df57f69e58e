// The similarity question of the alignment walk, asked of numbered keys.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/subsequence_bound.h"

namespace rowlark {

// Answers is_similar for pairs of distinct keys, rejecting on exact upper bounds of the matching
// characters (lengths, character counts, common subsequence) before computing them; each bound
// goes through the ratio's own arithmetic, so no pair near the threshold is decided differently.
// A key is decoded the first time it takes part.
class similar_keys {
 public:
  similar_keys(const std::vector<std::string_view>& texts, double threshold)
      : texts_(texts), threshold_(threshold) {}

  bool operator()(int l_key, int r_key);

 private:
  static constexpr std::size_t buckets = 64;
  struct profile {
    explicit profile(std::u32string t);
    std::u32string text;
    std::array<std::uint32_t, buckets> counts{};  // characters per hash bucket
    subsequence_profile subsequence;
  };

  bool passes(std::size_t m, std::size_t la, std::size_t lb) const;
  const profile& get(int key);

  const std::vector<std::string_view>& texts_;
  double threshold_;
  std::vector<std::unique_ptr<profile>> profiles_;
};

}  // namespace rowlark

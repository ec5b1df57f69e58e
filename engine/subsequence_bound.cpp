#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/alignment_ratio.h"

namespace rowlark {

namespace {

// Match masks of the shorter text, one row of bits per character bucket it holds. Between calls
// every mask is zero and every bucket unassigned.
struct subsequence_scratch {
  static constexpr std::size_t buckets = 1024;
  std::vector<int> row_of = std::vector<int>(buckets, -1);
  std::vector<std::uint64_t> masks, v;
  std::vector<std::size_t> used;
};

std::size_t bucket_of(char32_t c) {
  return (static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> 22;
}

// One step of the bit-parallel recurrence V' = (V + U) | (V - U), U = V & mask, over many words.
void advance(std::uint64_t* v, const std::uint64_t* mask, std::size_t words) {
  unsigned carry = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t u = v[w] & mask[w];
    const unsigned __int128 sum = static_cast<unsigned __int128>(v[w]) + u + carry;
    carry = static_cast<unsigned>(sum >> 64);
    v[w] = static_cast<std::uint64_t>(sum) | (v[w] - u);
  }
}

thread_local subsequence_scratch sub_scratch;

}  // namespace

std::size_t subsequence_bound(std::u32string_view a, std::u32string_view b) {
  if (a.size() < b.size()) std::swap(a, b);  // masks over the shorter text
  if (b.empty()) return 0;
  subsequence_scratch& s = sub_scratch;
  const std::size_t words = (b.size() + 63) / 64;
  if (s.masks.size() < b.size() * words) s.masks.resize(b.size() * words);
  if (s.used.size() < b.size()) s.used.resize(b.size());
  std::size_t rows = 0;
  for (std::size_t j = 0; j < b.size(); ++j) {
    const std::size_t k = bucket_of(b[j]);
    int row = s.row_of[k];
    if (row < 0) {
      row = s.row_of[k] = static_cast<int>(rows);
      s.used[rows++] = k;
    }
    s.masks[static_cast<std::size_t>(row) * words + j / 64] |= std::uint64_t{1} << (j % 64);
  }
  s.v.assign(words, ~std::uint64_t{0});
  if (words == 1) {  // most keys: the state stays in a register
    std::uint64_t v = ~std::uint64_t{0};
    for (char32_t c : a)
      if (const int row = s.row_of[bucket_of(c)]; row >= 0) {
        const std::uint64_t u = v & s.masks[static_cast<std::size_t>(row)];
        v = (v + u) | (v - u);
      }
    s.v[0] = v;
  } else {
    for (char32_t c : a)
      if (const int row = s.row_of[bucket_of(c)]; row >= 0)
        advance(s.v.data(), s.masks.data() + static_cast<std::size_t>(row) * words, words);
  }
  for (std::size_t r = 0; r < rows; ++r) s.row_of[s.used[r]] = -1;
  std::fill_n(s.masks.begin(), rows * words, 0);
  std::size_t ones = 0;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t bits = s.v[w];
    if (w + 1 == words && b.size() % 64) bits &= (std::uint64_t{1} << (b.size() % 64)) - 1;
    ones += static_cast<std::size_t>(__builtin_popcountll(bits));
  }
  return b.size() - ones;
}

}  // namespace rowlark

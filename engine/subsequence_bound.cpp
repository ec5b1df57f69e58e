#include "engine/subsequence_bound.h"

#include <algorithm>
#include <array>

namespace rowlark {

namespace {

constexpr std::size_t bucket_count = 1024;

std::uint16_t bucket_of(char32_t c) {
  return static_cast<std::uint16_t>((static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> 22);
}

// Places by bucket; all zero between calls, so that absent buckets read as no places.
thread_local std::array<std::uint64_t, bucket_count> word_masks{};

// Rows of places over many words, for texts past 64 characters.
struct long_masks {
  std::vector<int> row_of = std::vector<int>(bucket_count, -1);  // -1 between calls
  std::vector<std::uint64_t> masks;                              // zero between calls
  std::vector<std::uint16_t> used;
  std::vector<std::uint64_t> v;
};
thread_local long_masks long_scratch;

// V' = (V + U) | (V - U) with U = V & mask: the columns where a common subsequence grows.
std::uint64_t advance(std::uint64_t v, std::uint64_t mask) {
  const std::uint64_t u = v & mask;
  return (v + u) | (v - u);
}

void advance(std::uint64_t* v, const std::uint64_t* mask, std::size_t words) {
  std::uint64_t carry = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t u = v[w] & mask[w];
    // v + u + carry over 64 bits, and whether it overflowed.
    const std::uint64_t partial = v[w] + u;
    const std::uint64_t sum = partial + carry;
    const std::uint64_t out = (partial < u || sum < partial) ? 1 : 0;
    v[w] = sum | (v[w] - u);
    carry = out;
  }
}

// The zero bits among the first n of V are the length of the subsequence.
std::size_t zeros(const std::uint64_t* v, std::size_t n) {
  std::size_t ones = 0;
  for (std::size_t w = 0; w * 64 < n; ++w) {
    const std::size_t bits = std::min<std::size_t>(64, n - w * 64);
    const std::uint64_t keep = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    ones += static_cast<std::size_t>(__builtin_popcountll(v[w] & keep));
  }
  return n - ones;
}

std::size_t bound_short(const subsequence_profile& s, const subsequence_profile& l) {
  for (const auto& [bucket, places] : s.places) word_masks[bucket] = places;
  std::uint64_t v = ~std::uint64_t{0};
  for (std::uint16_t bucket : l.buckets) v = advance(v, word_masks[bucket]);
  for (const auto& [bucket, places] : s.places) word_masks[bucket] = 0;
  return zeros(&v, s.size());
}

std::size_t bound_long(const subsequence_profile& s, const subsequence_profile& l) {
  long_masks& m = long_scratch;
  const std::size_t words = (s.size() + 63) / 64;
  m.used.clear();
  for (std::size_t j = 0; j < s.size(); ++j) {
    const std::uint16_t bucket = s.buckets[j];
    if (m.row_of[bucket] < 0) {
      m.row_of[bucket] = static_cast<int>(m.used.size());
      m.used.push_back(bucket);
    }
    const std::size_t at = static_cast<std::size_t>(m.row_of[bucket]) * words + j / 64;
    if (m.masks.size() <= at) m.masks.resize(s.size() * words);
    m.masks[at] |= std::uint64_t{1} << (j % 64);
  }
  m.v.assign(words, ~std::uint64_t{0});
  for (std::uint16_t bucket : l.buckets)
    if (const int row = m.row_of[bucket]; row >= 0)
      advance(m.v.data(), m.masks.data() + static_cast<std::size_t>(row) * words, words);
  std::fill_n(m.masks.begin(), m.used.size() * words, 0);
  for (std::uint16_t bucket : m.used) m.row_of[bucket] = -1;
  return zeros(m.v.data(), s.size());
}

}  // namespace

subsequence_profile::subsequence_profile(std::u32string_view text) {
  buckets.reserve(text.size());
  for (char32_t c : text) buckets.push_back(bucket_of(c));
  if (text.size() > 64) return;
  for (std::size_t j = 0; j < buckets.size(); ++j) {
    auto it = std::find_if(places.begin(), places.end(),
                           [&](const auto& p) { return p.first == buckets[j]; });
    if (it == places.end()) it = places.insert(places.end(), {buckets[j], 0});
    it->second |= std::uint64_t{1} << j;
  }
}

std::size_t subsequence_bound(const subsequence_profile& a, const subsequence_profile& b) {
  const subsequence_profile& s = a.size() <= b.size() ? a : b;  // bits over the shorter
  const subsequence_profile& l = a.size() <= b.size() ? b : a;
  if (s.size() == 0) return 0;
  return s.size() <= 64 ? bound_short(s, l) : bound_long(s, l);
}

std::size_t subsequence_bound(std::u32string_view a, std::u32string_view b) {
  return subsequence_bound(subsequence_profile(a), subsequence_profile(b));
}

}  // namespace rowlark

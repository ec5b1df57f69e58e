/*
 * Condenses a text's neighbouring characters into a bit set of hashed pairs and counts what two
 * such sets have in common. A set records only presence, so repeated() recovers how many pairs
 * fell on a bit already set. shared() intersects two sets with the processor's popcnt where it has
 * one and by byte-wise arithmetic elsewhere, with the same count either way.
 */
#include "engine/align/measure/neighbour_pairs.h"

#include "engine/align/measure/bit_count.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace rowlark {

neighbour_pairs neighbour_pairs::of(std::span<const bucket_id> buckets) {
  neighbour_pairs out;
  if (!kept_for(buckets.size())) return out;
  for (std::size_t i = 1; i < buckets.size(); ++i) {
    const std::uint32_t pair = std::uint32_t{buckets[i - 1]} << 8 | buckets[i];
    // The product wraps at 32 bits and its top bits pick the bucket, so the index stays below
    // `bits`.
    const std::uint32_t bit =
        (pair * tuning::hash_multiplier) >> (32 - tuning::neighbour_pair_bits);
    out.words[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
  return out;
}

std::size_t neighbour_pairs::repeated(std::size_t length) const {
  std::size_t held = 0;
  for (std::uint64_t w : words) held += ones(w);
  // A text of 5 characters has 4 pairs; with 3 bits set, 1 is a repeat. The test keeps an empty
  // text from wrapping below zero.
  return length > held ? length - 1 - held : 0;
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// With the processor's own count where it has one (every x86-64 processor since about 2008; the
// baseline the program is built for lacks it).
__attribute__((target("popcnt"))) std::size_t shared_by_popcnt(const neighbour_pairs& x,
                                                               const neighbour_pairs& y) {
  std::size_t n = 0;
  for (std::size_t k = 0; k < x.words.size(); ++k)
    n += static_cast<std::size_t>(__builtin_popcountll(x.words[k] & y.words[k]));
  return n;
}

const bool has_popcnt = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt"));

}  // namespace
#endif

std::size_t neighbour_pairs::shared(const neighbour_pairs& x, const neighbour_pairs& y) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (has_popcnt) return shared_by_popcnt(x, y);
#endif
  return shared_without_popcnt(x, y);
}

// The bits of x & y counted a byte at a time over 16 bytes at once, then summed.
std::size_t neighbour_pairs::shared_without_popcnt(const neighbour_pairs& x,
                                                   const neighbour_pairs& y) {
#if defined(__SSE2__) && defined(__x86_64__)
  const __m128i m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0F);
  __m128i bytes = _mm_setzero_si128();
  // Two words a step; the aligned loads rely on the struct's alignas(64). Each step adds at most 8
  // to a byte, so 512 bits reach at most 32 and no byte overflows.
  for (std::size_t k = 0; k < x.words.size(); k += 2) {
    __m128i v = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(&x.words[k])),
                              _mm_load_si128(reinterpret_cast<const __m128i*>(&y.words[k])));
    // The 64-bit shifts carry bits across byte borders, which the masks then drop.
    v = _mm_sub_epi8(v, _mm_and_si128(_mm_srli_epi64(v, 1), m1));
    v = _mm_add_epi8(_mm_and_si128(v, m2), _mm_and_si128(_mm_srli_epi64(v, 2), m2));
    bytes = _mm_add_epi8(bytes, _mm_and_si128(_mm_add_epi8(v, _mm_srli_epi64(v, 4)), m4));
  }
  // Adds up the eight byte counts of each half, leaving two sums to combine.
  const __m128i sum = _mm_sad_epu8(bytes, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si64(sum) +
                                  _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
#else
  std::size_t n = 0;
  for (std::size_t k = 0; k < x.words.size(); ++k) n += ones(x.words[k] & y.words[k]);
  return n;
#endif
}

}  // namespace rowlark

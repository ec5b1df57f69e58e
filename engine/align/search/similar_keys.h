// The similarity question of the alignment walk, asked of numbered keys.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "engine/align/measure/measure.h"
#include "engine/align/measure/neighbour_pairs.h"
#include "engine/align/measure/subsequence_bound.h"
#include "engine/align/search/key_profiles.h"
#include "engine/align/search/similar_runs.h"

namespace rowlark {

// Answers the measure's question for pairs of distinct keys. Where the measure offers bounds, it
// rejects on exact upper bounds of the matching characters (lengths, character counts, pairs of
// neighbouring characters, common subsequence) before counting them; a bound rejects when it is
// below the fewest matches the measure needs, so no pair near the threshold is decided differently.
// Without bounds, every pair is asked of the measure. A step holds one key against many, so the
// held key is prepared once. Asking changes nothing but per-thread buffers, so threads may ask at
// once.
class similar_keys {
 public:
  // The measure outlives this.
  similar_keys(const std::vector<std::string_view>& texts, const similarity_measure& measure);

  // A key held against others, as the left text of the ratio (an L key) or as the right one.
  class held {
   public:
    int key() const { return key_; }

   private:
    friend class similar_keys;
    int key_ = -1;
    bool left_ = true;
    bool far_ = false;
    std::u32string text_;
    key_profiles::owned own_;
    key_profiles::profile profile_{};  // of own_
    key_profiles::sketch sketch_;      // of own_, with zeros past the counts
    std::size_t repeated_pairs_ = 0;   // of own_.pairs
    // What the stored counts of the held key lack where its exact ones pass 255, by bucket.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> count_excess_, sketch_excess_;
    subsequence_masks masks_;
    subsequence_windows windows_;  // of a key held far, else empty
    char_places places_;           // of a key long enough for runs_may_reach, else empty
    // Of a key held far and short enough for counts in bytes: its counts from each place on.
    std::vector<std::array<std::uint8_t, key_profiles::count_buckets>> counts_from_;
  };
  // `far`: the key is to be held against many others, which pays for its windows.
  void hold(int key, bool left, held& out, bool far = false) const;
  // Whether the key was held for a far search (a key of many characters has no windows).
  static bool ready_far(const held& h) { return h.far_; }

  // The measure's answer for the held key and `other`, the held key on its own side. Most
  // probes end at the pairs of neighbouring characters or the counts, so those are tried here,
  // where the search's loop sees them; the pairs first, as rearranged keys pass the counts.
  bool operator()(const held& h, int other, const key_profiles::profile& profile) const {
    if (!bounds_) return asked(h, other);
    const key_profiles::profile& x = h.profile_;
    const std::size_t lx = x.buckets.size(), ly = profile.buckets.size();
    const std::size_t m = need(lx + ly);
    if (m > std::min(lx, ly)) return false;
    if (!pairs_may_reach(*x.pairs, h.repeated_pairs_, *profile.pairs, lx, ly, m)) return false;
    if (shared_counts(x.counts, profile.counts) + excess(h.count_excess_, profile.counts) < m)
      return false;
    return settle(h, other, profile, m);
  }

  // False if the sketch alone shows that the held key and the other are not similar; true
  // leaves it open. Most probes end here, having read one cache line of the other key.
  bool may_be_similar(const held& h, const key_profiles::sketch& y) const {
    if (!bounds_ || !y.exact()) return true;
    const std::size_t lx = h.profile_.buckets.size(), ly = y.length();
    const std::size_t m = need(lx + ly);
    return m <= std::min(lx, ly) &&
           shared_sketch(h.sketch_, y) + excess(h.sketch_excess_, y.bytes.data()) >= m;
  }

  // may_be_similar() for each of up to most_open others, as bits from the lowest: the sketches
  // of a block are all checked before any probe is settled, and the probes left open are found
  // from the bits, with no branch for each closed one.
  static constexpr std::size_t most_open = 64;
  std::uint64_t open_among(const held& h, std::span<const key_profiles::sketch* const> ys) const;

  // The fewest matching characters with which texts whose sizes add up to `sizes` are similar
  // (only for a measure with bounds).
  std::size_t need(std::size_t sizes) const {
    return sizes < needs_.size() ? needs_[sizes] : needed(sizes);
  }

 private:
  std::size_t needed(std::size_t sizes) const;
  // The characters two keys can share by their counts.
  static std::size_t shared_counts(const std::uint8_t* x, const std::uint8_t* y);
  // Where the other key's stored count is 255, it may hold as many as the held key: the part of
  // the held key's count that its stored count lacks is added back.
  static std::size_t excess(const std::vector<std::pair<std::uint8_t, std::uint32_t>>& held,
                            const std::uint8_t* y) {
    std::size_t more = 0;
    for (const auto& [bucket, by] : held)
      if (y[bucket] == 0xFF) more += by;
    return more;
  }
  static std::size_t shared_sketch(const key_profiles::sketch& x, const key_profiles::sketch& y);
  // The question for keys whose counts leave it open: for long keys the runs through their rare
  // characters, then the subsequence, then the ratio.
  bool settle(const held& h, int other, const key_profiles::profile& profile,
              std::size_t need) const;
  // The measure asked, for a measure without bounds.
  bool asked(const held& h, int other) const;
  // The other key's rows bounded by counts while its subsequence is taken, where both keys are
  // short enough for exact counts in bytes; none otherwise.
  class counted_rest;
  bool runs_pass(const held& h, int other, const key_profiles::profile& profile, std::size_t need,
                 bool& decoded) const;

  const std::vector<std::string_view>& texts_;
  const similarity_measure& measure_;
  const matching_bounds* bounds_;     // the measure's, or none
  std::vector<std::uint32_t> needs_;  // need() of the sizes two keys can have, up to a limit
};

// The held sketch has zeros past its counts, so the length bytes of `y` add nothing. Inline, as
// every probe of a search asks it.
inline std::size_t similar_keys::shared_sketch(const key_profiles::sketch& x,
                                               const key_profiles::sketch& y) {
#if defined(__SSE2__) && defined(__x86_64__)
  __m128i sum = _mm_setzero_si128();
  for (std::size_t k = 0; k < 64; k += 16) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(x.bytes.data() + k));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(y.bytes.data() + k));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_min_epu8(a, b), _mm_setzero_si128()));
  }
  return static_cast<std::size_t>(_mm_cvtsi128_si64(sum) +
                                  _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
#else
  std::size_t shared = 0;
  for (std::size_t k = 0; k < key_profiles::sketch_buckets; ++k)
    shared += std::min(x.bytes[k], y.bytes[k]);
  return shared;
#endif
}

}  // namespace rowlark

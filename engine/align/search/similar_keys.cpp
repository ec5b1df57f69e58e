#include "engine/align/search/similar_keys.h"

#include <algorithm>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "engine/align/measure/alignment_ratio.h"
#include "engine/align/measure/block_search.h"
#include "engine/align/tuning.h"
#include "engine/text/utf8.h"
#include "os/per_thread.h"

namespace rowlark {

namespace {

struct settled_text;  // what settle() decodes the other key into, on each thread

// Keys at least this long may have popular characters, and hold the places runs_may_reach reads.
constexpr std::size_t runs_from = popular_from;
// The band of diagonals, in places, from which the runs are tried before the subsequence: its
// cost grows with the band times the length, theirs with the length and with how often the
// rare characters repeat.
constexpr std::size_t runs_band = tuning::runs_band;

void decode_into(std::u32string& out, std::string_view s) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
}

// What a byte of each count lacks, by bucket, where the count passes 255.
template <std::size_t n>
void excess_into(const std::array<std::uint32_t, n>& counts,
                 std::vector<std::pair<std::uint8_t, std::uint32_t>>& out) {
  out.clear();
  for (std::size_t b = 0; b < n; ++b)
    if (counts[b] > 0xFF) out.emplace_back(static_cast<std::uint8_t>(b), counts[b] - 0xFF);
}

}  // namespace

void similar_keys::hold(int key, bool left, held& out, bool far) const {
  out.key_ = key;
  out.left_ = left;
  out.far_ = far;
  decode_into(out.text_, texts_[static_cast<std::size_t>(key)]);
  key_profiles::make_one(out.text_, out.own_);
  out.profile_ = out.own_.view();
  out.repeated_pairs_ = out.own_.pairs.repeated(out.profile_.buckets.size());
  out.masks_.assign(out.profile_.buckets);
  if (far) {
    out.windows_.assign(out.masks_);
  } else {
    out.windows_.clear();
  }
  out.places_.assign(out.text_.size() >= runs_from ? std::u32string_view(out.text_) : U"");
  const key_profiles::merged_counts merged = key_profiles::merge(out.own_.exact);
  out.sketch_ = key_profiles::make_sketch(merged, out.profile_.buckets.size());
  std::fill(out.sketch_.bytes.begin() + key_profiles::sketch_buckets, out.sketch_.bytes.end(), 0);
  excess_into(out.own_.exact, out.count_excess_);
  excess_into(merged, out.sketch_excess_);
}

// need() is asked at every probe, and found by division; sizes are counted in characters, so
// twice the longest key in bytes covers every pair.
similar_keys::similar_keys(const std::vector<std::string_view>& texts,
                           const similarity_measure& measure)
    : texts_(texts), measure_(measure), bounds_(measure.bounds()) {
  if (!bounds_) return;
  constexpr std::size_t most = tuning::most_tabled_need;
  std::size_t longest = 0;
  for (std::string_view t : texts) longest = std::max(longest, t.size());
  needs_.resize(std::min(most, 2 * longest + 1));
  for (std::size_t s = 0; s < needs_.size(); ++s) needs_[s] = static_cast<std::uint32_t>(needed(s));
}

std::size_t similar_keys::needed(std::size_t sizes) const {
  return bounds_->need(sizes);
}

std::size_t similar_keys::shared_counts(const std::uint8_t* x, const std::uint8_t* y) {
  constexpr std::size_t n = key_profiles::count_buckets;
  static_assert(n % 16 == 0);
#if defined(__SSE2__) && defined(__x86_64__)
  __m128i sum = _mm_setzero_si128();
  for (std::size_t k = 0; k < n; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_min_epu8(a, b), _mm_setzero_si128()));
  }
  return static_cast<std::size_t>(_mm_cvtsi128_si64(sum) +
                                  _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
#else
  std::size_t shared = 0;
  for (std::size_t k = 0; k < n; ++k) shared += std::min(x[k], y[k]);
  return shared;
#endif
}

// The held sketch has zeros past its counts, so the length bytes of `y` add nothing.
std::size_t similar_keys::shared_sketch(const key_profiles::sketch& x,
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

bool similar_keys::settle(const held& h, int other, const key_profiles::profile& profile,
                          std::size_t m) const {
  const std::size_t lx = h.text_.size(), ly = profile.buckets.size();
  // Short keys go straight to the subsequence: most probes end there, and they read neither the
  // other key's text nor this thread's buffer before it.
  const bool runs =
      lx + ly - 2 * m >= runs_band && (h.left_ ? ly : lx) >= runs_from && lx >= runs_from;
  bool decoded = false;
  if (runs && !runs_pass(h, other, profile, m, decoded)) return false;
  if (!subsequence_reaches(h.masks_, h.windows_, profile.buckets, m)) return false;
  std::u32string& text = os::per_thread<std::u32string, settled_text>();
  if (!decoded) decode_into(text, texts_[static_cast<std::size_t>(other)]);
  const std::size_t matched =
      h.left_ ? bounds_->matches(h.text_, text) : bounds_->matches(text, h.text_);
  return matched >= m;
}

bool similar_keys::asked(const held& h, int other) const {
  std::u32string& text = os::per_thread<std::u32string, settled_text>();
  decode_into(text, texts_[static_cast<std::size_t>(other)]);
  return h.left_ ? measure_.similar(h.text_, text) : measure_.similar(text, h.text_);
}

// runs_may_reach on the other key, read in place if it is ASCII, else decoded into this thread's
// buffer, which `decoded` then tells.
bool similar_keys::runs_pass(const held& h, int other, const key_profiles::profile& profile,
                             std::size_t m, bool& decoded) const {
  const std::string_view bytes = texts_[static_cast<std::size_t>(other)];
  // An ASCII key's profile reads its buckets from its own bytes, which tells it without a scan.
  if (reinterpret_cast<const char*>(profile.buckets.data()) == bytes.data() || is_ascii(bytes))
    return runs_may_reach(h.text_, h.places_, h.left_, bytes, m);
  std::u32string& text = os::per_thread<std::u32string, settled_text>();
  decode_into(text, bytes);
  decoded = true;
  return runs_may_reach(h.text_, h.places_, h.left_, text, m);
}

}  // namespace rowlark

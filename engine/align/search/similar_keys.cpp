#include "engine/align/search/similar_keys.h"

#include <algorithm>
#include <optional>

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

// Keys shorter than this have exact counts in bytes, from any place on: their rows are bounded by
// counts while their subsequence is taken (similar_keys::counted_rest).
constexpr std::size_t counted_below = rest_bound::counted_below;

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

// The characters that counts x and y can share, bucket by bucket, or with `less` x and y less z.
template <bool less>
std::size_t shared_by_counts(const std::uint8_t* x, const std::uint8_t* y, const std::uint8_t* z) {
  constexpr std::size_t n = key_profiles::count_buckets;
  static_assert(n % 16 == 0);
#if defined(__SSE2__) && defined(__x86_64__)
  __m128i sum = _mm_setzero_si128();
  for (std::size_t k = 0; k < n; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k));
    if constexpr (less)
      b = _mm_sub_epi8(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(z + k)));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_min_epu8(a, b), _mm_setzero_si128()));
  }
  return static_cast<std::size_t>(_mm_cvtsi128_si64(sum) +
                                  _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
#else
  std::size_t shared = 0;
  for (std::size_t k = 0; k < n; ++k)
    shared += std::min(x[k], less ? static_cast<std::uint8_t>(y[k] - z[k]) : y[k]);
  return shared;
#endif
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
  out.counts_from_.clear();
  if (far && out.text_.size() < counted_below) {
    out.counts_from_.resize(out.text_.size() + 1);  // the last all zeros
    for (std::size_t i = out.text_.size(); i-- > 0;) {
      out.counts_from_[i] = out.counts_from_[i + 1];
      ++out.counts_from_[i][key_profiles::count_bucket(out.text_[i])];
    }
  }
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
  return shared_by_counts<false>(x, y, nullptr);
}

// Rows of the other key from a row on: their counts are the key's counts less those of the rows
// before, against the held key's counts from a place on.
class similar_keys::counted_rest final : public rest_bound {
 public:
  counted_rest(const held& h, const key_profiles::profile& other)
      : held_(h.counts_from_), counts_(other.counts) {}

  const std::array<std::uint8_t, 256>& groups() const override {
    static const std::array<std::uint8_t, 256> count_buckets = [] {
      std::array<std::uint8_t, 256> g{};
      for (std::size_t b = 0; b < g.size(); ++b)
        g[b] = static_cast<std::uint8_t>(key_profiles::count_bucket_of(static_cast<bucket_id>(b)));
      return g;
    }();
    static_assert(key_profiles::count_buckets <= most_groups);
    return count_buckets;
  }

  std::size_t from(std::size_t place, const std::uint8_t* counted) override {
    return shared_by_counts<true>(held_[place].data(), counts_, counted);
  }

 private:
  const std::vector<std::array<std::uint8_t, key_profiles::count_buckets>>& held_;
  const std::uint8_t* counts_;
};

std::uint64_t similar_keys::open_among(const held& h,
                                       std::span<const key_profiles::sketch* const> ys) const {
  std::uint64_t open = 0;
  for (std::size_t i = 0; i < ys.size(); ++i) open |= std::uint64_t{may_be_similar(h, *ys[i])} << i;
  return open;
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
  std::optional<counted_rest> rest;
  if (!h.counts_from_.empty() && ly < counted_below) rest.emplace(h, profile);
  if (!subsequence_reaches(h.masks_, h.windows_, profile.buckets, m, rest ? &*rest : nullptr))
    return false;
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

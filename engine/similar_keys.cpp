/*
 * Decides whether two keys are similar by first turning the threshold into the number of matching
 * characters their sizes require. One key is prepared once with hold and then compared with many
 * others. Each comparison runs from the cheapest test to the dearest, and the exact match count is
 * computed only for pairs that no upper bound rejects.
 */
#include "engine/similar_keys.h"

#include <algorithm>

#include "engine/alignment_ratio.h"
#include "engine/utf8.h"

namespace rowlark {

namespace {

thread_local std::u32string decoded;

void decode_into(std::u32string& out, std::string_view s) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
}

// Sums the smaller count of each bucket: counts 2 and 1 against 1 and 2 share 2. Characters that
// fall into one bucket can only raise the sum, so it never undercounts the matches.
std::size_t shared_counts(const std::uint8_t* x, const std::uint8_t* y) {
  std::size_t shared = 0;
  for (std::size_t k = 0; k < key_profiles::count_buckets; ++k) shared += std::min(x[k], y[k]);
  return shared;
}

}  // namespace

void similar_keys::hold(int key, const key_profiles::profile& profile, bool left, held& out) const {
  out.key_ = key;
  out.left_ = left;
  out.profile_ = profile;
  decode_into(out.text_, texts_[static_cast<std::size_t>(key)]);
  out.masks_.assign(profile.buckets);
}

// need() is asked at every probe, and found by division; sizes are counted in characters, so
// twice the longest key in bytes covers every pair.
similar_keys::similar_keys(const std::vector<std::string_view>& texts, double threshold)
    : texts_(texts), threshold_(threshold) {
  constexpr std::size_t most = std::size_t{1} << 16;
  std::size_t longest = 0;
  for (std::string_view t : texts) longest = std::max(longest, t.size());
  needs_.resize(std::min(most, 2 * longest + 1));
  for (std::size_t s = 0; s < needs_.size(); ++s) needs_[s] = static_cast<std::uint32_t>(needed(s));
}

std::size_t similar_keys::needed(std::size_t sizes) const {
  // Only an estimate, 8 for threshold 0.8 and 20 characters in all; the loops then move it to the
  // exact boundary with ratio_of, so rounding here cannot change a decision. If no count up to
  // `sizes` is enough, the result is sizes + 1, which rejects the pair.
  std::size_t m = static_cast<std::size_t>(threshold_ * static_cast<double>(sizes) / 2.0);
  while (m > 0 && ratio_of(m - 1, sizes, 0) >= threshold_) --m;
  while (m <= sizes && !(ratio_of(m, sizes, 0) >= threshold_)) ++m;
  return m;
}

bool similar_keys::operator()(const held& h, int other,
                              const key_profiles::profile& profile) const {
  const key_profiles::profile& x = h.profile_;
  const std::size_t lx = x.buckets.size(), ly = profile.buckets.size();
  const std::size_t m = need(lx + ly);
  if (m > std::min(lx, ly)) return false;
  // Skipped unless both profiles are fully counted, as capped counts could reject a similar pair.
  if (x.counted && profile.counted && shared_counts(x.counts, profile.counts) < m) return false;
  if (!subsequence_reaches(h.masks_, profile.buckets, m)) return false;
  std::u32string& text = decoded;
  decode_into(text, texts_[static_cast<std::size_t>(other)]);
  // The left text always goes first, whichever side is held.
  const std::size_t matched =
      h.left_ ? matching_characters(h.text_, text) : matching_characters(text, h.text_);
  return matched >= m;
}

}  // namespace rowlark

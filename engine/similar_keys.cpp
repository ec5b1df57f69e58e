#include "engine/similar_keys.h"

#include <algorithm>

#include "engine/alignment_ratio.h"
#include "engine/utf8.h"

namespace rowlark {

bool similar_keys::operator()(int l_key, int r_key) {
  const profile& x = get(l_key);
  const profile& y = get(r_key);
  const std::size_t la = x.text.size(), lb = y.text.size();
  if (!passes(std::min(la, lb), la, lb)) return false;
  std::size_t shared = 0;
  for (std::size_t k = 0; k < buckets; ++k) shared += std::min(x.counts[k], y.counts[k]);
  if (!passes(shared, la, lb)) return false;
  if (!passes(subsequence_bound(x.subsequence, y.subsequence), la, lb)) return false;
  return passes(matching_characters(x.text, y.text), la, lb);
}

bool similar_keys::passes(std::size_t m, std::size_t la, std::size_t lb) const {
  return ratio_of(m, la, lb) >= threshold_;
}

similar_keys::profile::profile(std::u32string t) : text(std::move(t)), subsequence(text) {
  for (char32_t c : text) ++counts[(static_cast<std::uint32_t>(c) * 0x9E3779B1u) >> 26];
}

const similar_keys::profile& similar_keys::get(int key) {
  if (profiles_.empty()) profiles_.resize(texts_.size());
  auto& pr = profiles_[key];
  if (!pr) pr = std::make_unique<profile>(to_u32(texts_[key]));
  return *pr;
}

}  // namespace rowlark

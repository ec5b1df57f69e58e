#include "engine/align/measure/block_search.h"
#include "engine/align/tuning.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace rowlark {

namespace {

// Position lists are short for most characters, and a linear search beats halving on them.
const int* first_at_least(const int* first, const int* last, int v) {
  if (last - first > 8) return std::lower_bound(first, last, v);
  while (first != last && *first < v) ++first;
  return first;
}

std::size_t slot_of(char32_t c, std::size_t size) {
  return ((static_cast<std::uint32_t>(c) * tuning::hash_multiplier) >> 16) & (size - 1);
}

}  // namespace

// Popular characters get no positions, so blocks are only sought among the others.
void sparse_blocks::index(std::u32string_view a, std::u32string_view b) {
  const std::size_t lb = b.size();
  keyed_.resize(lb);
  for (std::size_t j = 0; j < lb; ++j)
    keyed_[j] = (static_cast<std::uint64_t>(b[j]) << 32) | static_cast<std::uint64_t>(j);
  std::sort(keyed_.begin(), keyed_.end());
  const std::size_t limit = lb >= popular_from ? lb / 100 + 1 : lb;
  chars_.clear();
  first_.clear();
  pos_.clear();
  for (std::size_t k = 0; k < lb;) {
    std::size_t end = k;
    const std::uint64_t c = keyed_[k] >> 32;
    while (end < lb && (keyed_[end] >> 32) == c) ++end;
    chars_.push_back(static_cast<char32_t>(c));
    first_.push_back(static_cast<int>(pos_.size()));
    if (end - k <= limit)
      for (std::size_t m = k; m < end; ++m) pos_.push_back(static_cast<int>(keyed_[m]));
    k = end;
  }
  first_.push_back(static_cast<int>(pos_.size()));

  a_first_.resize(a.size());
  a_last_.resize(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto it = std::lower_bound(chars_.begin(), chars_.end(), a[i]);
    const bool found = it != chars_.end() && *it == a[i];
    const auto d = it - chars_.begin();
    a_first_[i] = found ? first_[d] : 0;
    a_last_[i] = found ? first_[d + 1] : 0;
  }
  if (runs_.size() < lb) runs_.resize(lb);
}

block sparse_blocks::find(const ranges& r) {
  block best{r.alo, r.blo, 0};
  int best_end = -1;
  const std::uint64_t base = clock_ + 1;  // the stamp of row alo - 1, which nothing wrote
  const int* pos = pos_.data();
  for (int i = r.alo; i < r.ahi; ++i) {
    const std::uint64_t now = base + 1 + static_cast<std::uint64_t>(i - r.alo);
    const int* lo = first_at_least(pos + a_first_[i], pos + a_last_[i], r.blo);
    const int* hi = first_at_least(lo, pos + a_last_[i], r.bhi);
    // Downwards, so that the run ending at j - 1 still holds the previous row when j is written.
    for (const int* p = hi; p != lo;) {
      const int j = *--p;
      const run_at& before = runs_[j - (j > 0)];
      const int k = (j > r.blo && before.stamp == now - 1) ? before.length + 1 : 1;
      runs_[j] = {now, k};
      if (k > best.size || (k == best.size && i == best_end)) {
        best = {i - k + 1, j - k + 1, k};
        best_end = i;
      }
    }
  }
  clock_ = base + static_cast<std::uint64_t>(r.ahi - r.alo);
  return best;
}

void word_blocks::index(std::u32string_view a, std::u32string_view b) {
  const std::size_t size = table_.size();
  std::size_t taken = 0;
  for (std::size_t j = 0; j < b.size(); ++j) {
    std::size_t k = slot_of(b[j], size);
    while (table_[k].c != free && table_[k].c != b[j]) k = (k + 1) & (size - 1);
    if (table_[k].c == free) taken_[taken++] = k;
    table_[k].c = b[j];
    table_[k].mask |= std::uint64_t{1} << j;
  }
  a_mask_.resize(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t k = slot_of(a[i], size);
    while (table_[k].c != free && table_[k].c != a[i]) k = (k + 1) & (size - 1);
    a_mask_[i] = table_[k].mask;  // zero at a free slot
  }
  for (std::size_t t = 0; t < taken; ++t) table_[taken_[t]] = slot{};
}

// Row by row of a, level k holds the places of b where a common run of k + 1 characters ends:
// level k of row i is a[i]'s places within the range, shifted runs of level k - 1 of row i - 1.
block word_blocks::find(const ranges& r) {
  const auto below = [](int n) {
    return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  };
  const std::uint64_t range = below(r.bhi) & ~below(r.blo);
  block best{r.alo, r.blo, 0};
  std::uint64_t* prev = old_.data();
  std::uint64_t* cur = new_.data();
  int levels = 0;
  for (int i = r.alo; i < r.ahi; ++i) {
    const std::uint64_t m = a_mask_[i] & range;
    int k = 0;
    if (m) {
      cur[k++] = m;
      while (k <= levels) {
        const std::uint64_t runs = m & (prev[k - 1] << 1);
        if (!runs) break;
        cur[k++] = runs;
      }
    }
    if (k > best.size) {
      const int end = std::countr_zero(cur[k - 1]);
      best = {i - k + 1, end - k + 1, k};
    }
    std::swap(prev, cur);
    levels = k;
  }
  return best;
}

}  // namespace rowlark

#include "engine/subsequence_bound.h"

#include <algorithm>

#include "os/per_thread.h"

namespace rowlark {

namespace {

constexpr std::size_t bucket_count = 256;

// V' = (V + U) | (V - U) with U = V & mask, over words with the carry: the places where a common
// subsequence grows. Within a run of ones of V that U touches, the lowest touched place turns to
// zero and the zero above the run to one, so the zeros, which count the subsequence, grow by one
// exactly when the carry leaves the top word. The words above are all ones and would pass it on.
unsigned advance(std::uint64_t* v, const std::uint64_t* mask, std::size_t words) {
  unsigned carry = 0;
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t u = v[w] & mask[w];
    std::uint64_t sum;
    const bool out = __builtin_add_overflow(v[w], u, &sum);
    carry = static_cast<unsigned>(out | __builtin_add_overflow(sum, std::uint64_t{carry}, &sum));
    v[w] = sum | (v[w] - u);
  }
  return carry;
}

struct band_words;  // the band's words, reused from call to call on each thread

// The subsequence over the matches within 64 places of the held text from j - below on, for a
// band of at most 64 diagonals: one word that moves up one place a row, so that no loop over
// words is needed. The place entering at the top has never matched and holds a one; the carry
// out of the top is the growth, as the places above are all ones.
std::size_t diagonal(const subsequence_masks& held, std::span<const bucket_id> other,
                     std::size_t below, std::size_t need) {
  std::uint64_t v = ~std::uint64_t{0};
  std::size_t length = 0;
  const std::size_t spare = other.size() - need;
  for (std::size_t j = 0; j < other.size(); ++j) {
    const std::size_t at = j + 64 - below;  // the window's first place, plus 64
    const std::uint64_t* p = held.places(other[j]) + at / 64;
    const unsigned shift = at % 64;
    const std::uint64_t w = (p[-1] >> shift) | ((p[0] << 1) << (63 - shift));
    std::uint64_t sum;
    length += __builtin_add_overflow(v, v & w, &sum);
    v = ((sum | (v & ~w)) >> 1) | (std::uint64_t{1} << 63);
    if (length >= need || j + 1 - length > spare) return length;
  }
  return length;
}

// The subsequence over the matches whose word of held places lies within the words of the band
// j - below ... j + above. Words below the band no longer change and words above it are still
// all ones, so only the band's words are advanced. With need > 0 it returns as soon as the result
// is known to reach need or to fall short of it, with a count on the same side of need.
std::size_t banded(const subsequence_masks& held, std::span<const bucket_id> other,
                   std::size_t below, std::size_t above, std::size_t need) {
  const std::size_t lx = held.size(), ly = other.size();
  if (lx == 0 || ly == 0) return 0;
  std::vector<std::uint64_t>& v = os::per_thread<std::vector<std::uint64_t>, band_words>();
  v.assign(held.words(), ~std::uint64_t{0});
  std::size_t length = 0;
  const std::size_t spare = ly - std::min(need, ly);  // rows that may pass without growth
  for (std::size_t j = 0; j < ly; ++j) {
    const std::uint64_t* mask = held.places(other[j]);
    const std::size_t first = j > below ? (j - below) / 64 : 0;
    const std::size_t last = std::min(j + above, lx - 1) / 64;
    length += advance(v.data() + first, mask + first, last - first + 1);
    if (need > 0 && (length >= need || j + 1 - length > spare)) return length;
  }
  return length;
}

}  // namespace

subsequence_masks::subsequence_masks() : row_of_(bucket_count, 0) {}

void subsequence_masks::assign(std::span<const bucket_id> buckets) {
  for (bucket_id b : used_) row_of_[b] = 0;
  used_.clear();
  size_ = buckets.size();
  words_ = (size_ + 63) / 64;
  for (bucket_id b : buckets)
    if (row_of_[b] == 0) {
      used_.push_back(b);
      row_of_[b] = static_cast<int>(used_.size());
    }
  masks_.assign((used_.size() + 1) * (words_ + 2), 0);
  for (std::size_t j = 0; j < size_; ++j)
    masks_[static_cast<std::size_t>(row_of_[buckets[j]]) * (words_ + 2) + 1 + j / 64] |=
        std::uint64_t{1} << (j % 64);
}

std::size_t subsequence_bound(const subsequence_masks& held, std::span<const bucket_id> other) {
  return banded(held, other, other.size(), held.size(), 0);
}

std::size_t subsequence_bound(std::u32string_view a, std::u32string_view b) {
  std::vector<bucket_id> x, y;
  for (char32_t c : a) x.push_back(subsequence_bucket(c));
  for (char32_t c : b) y.push_back(subsequence_bucket(c));
  subsequence_masks held;
  held.assign(x);
  return subsequence_bound(held, y);
}

bool subsequence_reaches(const subsequence_masks& held, std::span<const bucket_id> other,
                         std::size_t need) {
  if (need == 0) return true;
  if (need > std::min(held.size(), other.size())) return false;
  const std::size_t below = other.size() - need, above = held.size() - need;
  if (below + above < 64) return diagonal(held, other, below, need) >= need;
  return banded(held, other, below, above, need) >= need;
}

}  // namespace rowlark

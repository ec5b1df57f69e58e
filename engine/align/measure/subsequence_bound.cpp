#include "engine/align/measure/subsequence_bound.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "engine/align/measure/bit_count.h"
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

// One row of a window of 64 places that moves up one place a row: the place entering at the top
// has never matched and holds a one, and the carry out of the top is the growth, as the places
// above are all ones. Returns the growth.
inline unsigned grow(std::uint64_t& v, std::uint64_t w) {
  std::uint64_t sum;
  const unsigned grew = __builtin_add_overflow(v, v & w, &sum);
  v = ((sum | (v & ~w)) >> 1) | (std::uint64_t{1} << 63);
  return grew;
}

// The subsequence over the matches within 64 places of the held text from j - below on, for a
// band of at most 64 diagonals: one word, so that no loop over words is needed.
std::size_t diagonal(const subsequence_masks& held, std::span<const bucket_id> other,
                     std::size_t below, std::size_t need) {
  std::uint64_t v = ~std::uint64_t{0};
  std::size_t length = 0;
  const std::size_t spare = other.size() - need;
  for (std::size_t j = 0; j < other.size(); ++j) {
    const std::size_t at = j + 64 - below;  // the window's first place, plus 64
    const std::uint64_t* p = held.places(other[j]) + at / 64;
    const unsigned shift = at % 64;
    length += grow(v, (p[-1] >> shift) | ((p[0] << 1) << (63 - shift)));
    if (length >= need || j + 1 - length > spare) return length;
  }
  return length;
}

// Zeroed sixteen bytes at a time where the compiler would take a string instruction, which
// starts slowly (it took a tenth of the subsequence's time).
void zero(std::uint8_t (&counts)[rest_bound::most_groups]) {
#if defined(__SSE2__) && defined(__x86_64__)
  // not a loop, which the compiler would take for a memset again
  const auto at = [&](std::size_t k) { return reinterpret_cast<__m128i*>(counts + 16 * k); };
  static_assert(rest_bound::most_groups == 128);
  const __m128i z = _mm_setzero_si128();
  _mm_store_si128(at(0), z), _mm_store_si128(at(1), z), _mm_store_si128(at(2), z);
  _mm_store_si128(at(3), z), _mm_store_si128(at(4), z), _mm_store_si128(at(5), z);
  _mm_store_si128(at(6), z), _mm_store_si128(at(7), z);
#else
  std::fill(std::begin(counts), std::end(counts), std::uint8_t{0});
#endif
}

// Whether diagonal() reaches need, for a band narrow enough for near_places() to hold it. The
// answer is checked every four rows: the length only grows and the rows without growth only
// add up, so rows past a certain answer leave it the same, and the checks cost a third of a row.
// With a rest bound, its groups are counted row by row, beside the subsequence's own chain, and
// it is asked after 24 rows, after 32 and then every 16: on product rows whose counts pass it
// rejects two in three at 24 and nine in ten by 32, where the rows without growth reject none
// before 48; an asking costs some five rows (asking first at 16 or at 32 was slower).
template <bool asking>
bool narrow(const subsequence_masks& held, std::span<const bucket_id> other, std::size_t below,
            std::size_t need, rest_bound* rest) {
  const std::size_t ly = other.size(), spare = ly - need;
  std::uint64_t v = ~std::uint64_t{0};
  std::size_t length = 0, j = 0, ask = 24;
  alignas(16) std::uint8_t counted[rest_bound::most_groups];
  const std::uint8_t* groups = nullptr;
  if constexpr (asking) {
    zero(counted);
    groups = rest->groups().data();
  }
  const auto row = [&](std::size_t k) {
    length += grow(v, held.near_places(other[k], k + 64 - below));
    if constexpr (asking) ++counted[groups[other[k]]];
  };
  for (; j + 4 <= ly; j += 4) {
    row(j);
    row(j + 1);
    row(j + 2);
    row(j + 3);
    if (length >= need || j + 4 - length > spare) return length >= need;
    if (asking && j + 4 == ask) {
      // the rows from j + 4 on match places from j + 4 - below on
      const std::size_t place = j + 4 > below ? j + 4 - below : 0;
      if (length + rest->from(place, counted) < need) return false;
      ask += ask < 32 ? 8 : 16;
    }
  }
  for (; j < ly; ++j) row(j);
  return length >= need;
}

// diagonal() through the held text's windows, and with a sharper test of the answer, every eight
// rows: with d matches up to place i of the held text and row j of the other, at most
// d + min(held - 1 - i, other - 1 - j) are possible in all, and among the places of the window
// that is largest at i = j + held - other, place `above` of the window. The count up to there is
// the length less the zeros above it.
bool windowed(const subsequence_windows& windows, std::size_t lx, std::span<const bucket_id> other,
              std::size_t below, std::size_t need) {
  const std::size_t above = lx - need, spare = other.size() - need;
  std::uint64_t v = ~std::uint64_t{0};
  std::size_t length = 0;
  for (std::size_t j = 0; j < other.size(); ++j) {
    length += grow(v, windows.of(other[j])[j + 63 - below]);
    if ((j & 7) == 7) {
      if (length >= need) return true;
      const std::size_t past = above >= 63 ? 0 : ones(~v >> (above + 1));
      if (j + 1 - (length - past) > spare) return false;
    }
  }
  return length >= need;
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
  for (std::size_t b = 0; b < bucket_count; ++b)
    start_[b] = static_cast<std::uint32_t>(static_cast<std::size_t>(row_of_[b]) * (words_ + 2) + 1);
}

void subsequence_windows::assign(const subsequence_masks& masks) {
  words_.clear();
  const std::size_t stride = masks.size() + 63;
  if (2 * stride * sizeof(std::uint64_t) > most_bytes) return;
  std::vector<bucket_id> present;
  for (std::size_t b = 0; b < bucket_count; ++b) {
    const std::uint64_t* p = masks.places(static_cast<bucket_id>(b));
    if (std::any_of(p, p + masks.words(), [](std::uint64_t w) { return w != 0; }))
      present.push_back(static_cast<bucket_id>(b));
  }
  if ((present.size() + 1) * stride * sizeof(std::uint64_t) > most_bytes) return;
  words_.assign((present.size() + 1) * stride, 0);  // the first row for absent buckets
  for (std::size_t r = 0; r < present.size(); ++r) {
    const std::uint64_t* p = masks.places(present[r]);
    std::uint64_t* row = words_.data() + (r + 1) * stride;
    for (std::size_t k = 0; k < stride; ++k) {  // place s = k - 63; at = s + 64, as in diagonal()
      const std::size_t at = k + 1;
      const std::uint64_t* q = p + at / 64;
      const unsigned shift = at % 64;
      row[k] = (q[-1] >> shift) | ((q[0] << 1) << (63 - shift));
    }
  }
  rows_.fill(0);
  for (std::size_t r = 0; r < present.size(); ++r)
    rows_[present[r]] = static_cast<std::uint32_t>((r + 1) * stride);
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
                         std::size_t need, rest_bound* rest) {
  if (need == 0) return true;
  if (need > std::min(held.size(), other.size())) return false;
  const std::size_t below = other.size() - need, above = held.size() - need;
  if (below + above < subsequence_masks::near_band) {
    if (rest && other.size() < rest_bound::counted_below)
      return narrow<true>(held, other, below, need, rest);
    return narrow<false>(held, other, below, need, nullptr);
  }
  if (below + above < 64) return diagonal(held, other, below, need) >= need;
  return banded(held, other, below, above, need) >= need;
}

bool subsequence_reaches(const subsequence_masks& held, const subsequence_windows& windows,
                         std::span<const bucket_id> other, std::size_t need, rest_bound* rest) {
  if (windows.empty() || need == 0) return subsequence_reaches(held, other, need, rest);
  if (need > std::min(held.size(), other.size())) return false;
  const std::size_t below = other.size() - need, above = held.size() - need;
  if (below + above < 64) return windowed(windows, held.size(), other, below, need);
  return banded(held, other, below, above, need) >= need;
}

}  // namespace rowlark

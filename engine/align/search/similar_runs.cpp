#include "engine/align/search/similar_runs.h"

#include <bit>

#include "engine/align/measure/block_search.h"
#include "os/per_thread.h"

namespace rowlark {

void char_places::assign(std::u32string_view text) {
  // (character << 32 | place), sorted
  std::vector<std::uint64_t>& keyed = os::per_thread<std::vector<std::uint64_t>, char_places>();
  keyed.resize(text.size());
  for (std::size_t k = 0; k < text.size(); ++k)
    keyed[k] = static_cast<std::uint64_t>(text[k]) << 32 | k;
  std::sort(keyed.begin(), keyed.end());
  ascii_.fill(-1);
  others_.clear();
  other_index_.clear();
  first_.clear();
  places_.resize(text.size());
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    const auto c = static_cast<char32_t>(keyed[k] >> 32);
    places_[k] = static_cast<int>(keyed[k] & 0xFFFFFFFF);
    if (k > 0 && static_cast<char32_t>(keyed[k - 1] >> 32) == c) continue;
    const int d = static_cast<int>(first_.size());
    first_.push_back(static_cast<int>(k));
    if (c < 128) {
      ascii_[c] = d;
    } else {
      others_.push_back(c);
      other_index_.push_back(d);
    }
  }
  first_.push_back(static_cast<int>(places_.size()));
}

namespace {

// Marks places [from, to) and returns how many were not marked before.
std::size_t mark(std::vector<std::uint64_t>& bits, std::size_t from, std::size_t to) {
  std::size_t added = 0;
  for (std::size_t w = from / 64; w <= (to - 1) / 64; ++w) {
    const std::size_t lo = w == from / 64 ? from % 64 : 0;
    const std::size_t hi = w == (to - 1) / 64 ? (to - 1) % 64 + 1 : 64;
    const std::uint64_t m = (hi == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << hi) - 1) &
                            ~((std::uint64_t{1} << lo) - 1);
    added += static_cast<std::size_t>(std::popcount(m & ~bits[w]));
    bits[w] |= m;
  }
  return added;
}

struct scratch {
  std::vector<int> count;              // of b's characters, by their number in the held text
  std::vector<int> reach;              // by diagonal: the other's place its last run ended at
  std::vector<std::uint64_t> covered;  // the other's places within a run
};

// The bound over the other's characters as `Other` holds them: bytes of an ASCII text, or code
// points.
template <class Other>
bool may_reach(std::u32string_view held, const char_places& held_places, bool held_is_a,
               Other other, std::size_t need) {
  const auto at = [&](int o) { return static_cast<char32_t>(other[static_cast<std::size_t>(o)]); };
  const int lh = static_cast<int>(held.size()), lo = static_cast<int>(other.size());
  const int la = held_is_a ? lh : lo, lb = held_is_a ? lo : lh;
  const int n = static_cast<int>(need);
  if (need == 0) return true;
  if (n > std::min(la, lb)) return false;
  if (static_cast<std::size_t>(lb) < popular_from) return true;  // nothing is popular
  int start = 0;
  while (start < std::min(lh, lo) && held[start] == at(start)) ++start;
  if (start >= n) return true;

  // Which of the held text's characters are rare in b, by their number: the held ones' places
  // say how many b has of each if b is held, else b is counted here.
  const int limit = lb / 100 + 1;  // more in b than this, and a character is popular
  scratch& s = os::per_thread<scratch, scratch>();
  const std::size_t distinct = held_places.distinct();
  s.count.assign(distinct, 0);
  if (held_is_a) {
    for (int o = 0; o < lo; ++o)
      if (const int d = held_places.index_of(at(o)); d >= 0) ++s.count[static_cast<std::size_t>(d)];
  } else {
    for (std::size_t d = 0; d < distinct; ++d)
      s.count[d] = static_cast<int>(held_places.places(static_cast<int>(d)).size());
  }
  bool any = false;
  for (int& c : s.count) {
    c = c > 0 && c <= limit ? 1 : 0;  // now whether a run may pass through the character
    any |= c != 0;
  }
  if (!any) return false;  // no run: the common start is all

  // The held place h of a match at the other's place o lies on diagonal h - o, which the band
  // keeps within [low, high].
  const int low = held_is_a ? -(lb - n) : -(la - n), high = held_is_a ? la - n : lb - n;
  s.reach.assign(static_cast<std::size_t>(high - low + 1), 0);
  s.covered.assign(static_cast<std::size_t>(lo + 63) / 64, 0);
  // About what the band would cost, so that giving up never costs more than twice that.
  const long budget = static_cast<long>(lb) * ((high - low) / 64 + 1);
  long work = 0;
  std::size_t covered = 0;
  for (int o = 0; o < lo; ++o) {
    const int d = held_places.index_of(at(o));
    if (d < 0 || s.count[static_cast<std::size_t>(d)] == 0) continue;
    const std::span<const int> places = held_places.places(d);
    const auto first = std::lower_bound(places.begin(), places.end(), o + low);
    for (auto it = first; it != places.end() && *it <= o + high; ++it) {
      const int h = *it;
      int& reach = s.reach[static_cast<std::size_t>(h - o - low)];
      ++work;
      if (o < reach) continue;  // within the run last found on this diagonal
      int left = 0, right = 1;
      while (left < std::min(o, h) && at(o - left - 1) == held[h - left - 1]) ++left;
      while (o + right < lo && h + right < lh && at(o + right) == held[h + right]) ++right;
      reach = o + right;
      work += left + right;
      covered +=
          mark(s.covered, static_cast<std::size_t>(o - left), static_cast<std::size_t>(reach));
      if (static_cast<std::size_t>(start) + covered >= need) return true;
    }
    if (work > budget) return true;
  }
  return static_cast<std::size_t>(start) + covered >= need;
}

}  // namespace

bool runs_may_reach(std::u32string_view held, const char_places& held_places, bool held_is_a,
                    std::string_view other, std::size_t need) {
  return may_reach(held, held_places, held_is_a,
                   std::basic_string_view<unsigned char>(
                       reinterpret_cast<const unsigned char*>(other.data()), other.size()),
                   need);
}

bool runs_may_reach(std::u32string_view held, const char_places& held_places, bool held_is_a,
                    std::u32string_view other, std::size_t need) {
  return may_reach(held, held_places, held_is_a, other, need);
}

}  // namespace rowlark

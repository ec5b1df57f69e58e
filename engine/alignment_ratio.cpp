#include "engine/alignment_ratio.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/alignment.h"
#include "engine/utf8.h"

namespace rowlark {

namespace {

struct block {
  int i, j, size;
};

struct ranges {
  int alo, ahi, blo, bhi;
};

// Buffers kept per thread and reused, so that a ratio in the walk's inner loop allocates nothing
// once they have grown to the largest key.
struct ratio_scratch {
  std::vector<std::uint64_t> keyed;  // (character << 32 | position) of b, sorted
  std::vector<char32_t> chars;       // distinct characters of b, ascending
  std::vector<int> first;            // chars[d] may match at pos[first[d] .. first[d + 1])
  std::vector<int> pos;              // positions in b, grouped by character, ascending
  std::vector<int> a_first, a_last;  // the same range for each character of a
  std::vector<std::uint64_t> stamp;  // which row of the block search wrote run[j]
  std::vector<int> run;              // length of the common run ending at b[j]
  std::vector<ranges> todo;
  std::uint64_t clock = 0;
};

// Popular characters get no positions: blocks are only sought among the others.
void index_b(ratio_scratch& s, std::u32string_view b) {
  const std::size_t lb = b.size();
  s.keyed.resize(lb);
  for (std::size_t j = 0; j < lb; ++j)
    s.keyed[j] = (static_cast<std::uint64_t>(b[j]) << 32) | static_cast<std::uint64_t>(j);
  std::sort(s.keyed.begin(), s.keyed.end());
  const std::size_t limit = lb >= 200 ? lb / 100 + 1 : lb;
  s.chars.clear();
  s.first.clear();
  s.pos.clear();
  for (std::size_t k = 0; k < lb;) {
    std::size_t end = k;
    const std::uint64_t c = s.keyed[k] >> 32;
    while (end < lb && (s.keyed[end] >> 32) == c) ++end;
    s.chars.push_back(static_cast<char32_t>(c));
    s.first.push_back(static_cast<int>(s.pos.size()));
    if (end - k <= limit)
      for (std::size_t m = k; m < end; ++m) s.pos.push_back(static_cast<int>(s.keyed[m]));
    k = end;
  }
  s.first.push_back(static_cast<int>(s.pos.size()));
}

void index_a(ratio_scratch& s, std::u32string_view a) {
  s.a_first.resize(a.size());
  s.a_last.resize(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto it = std::lower_bound(s.chars.begin(), s.chars.end(), a[i]);
    if (it != s.chars.end() && *it == a[i]) {
      auto d = it - s.chars.begin();
      s.a_first[i] = s.first[d];
      s.a_last[i] = s.first[d + 1];
    } else {
      s.a_first[i] = s.a_last[i] = 0;
    }
  }
}

// The longest block of non-popular characters, earliest in a and then in b; afterwards grown over
// equal neighbours of any kind. An empty block stands at the start of both ranges.
block longest_match(ratio_scratch& s, std::u32string_view a, std::u32string_view b,
                    const ranges& r) {
  block best{r.alo, r.blo, 0};
  int best_end = -1;
  const std::uint64_t base = s.clock + 1;  // the stamp of row alo - 1, which nothing wrote
  const int* pos = s.pos.data();
  for (int i = r.alo; i < r.ahi; ++i) {
    const std::uint64_t now = base + 1 + static_cast<std::uint64_t>(i - r.alo);
    const int* lo = std::lower_bound(pos + s.a_first[i], pos + s.a_last[i], r.blo);
    const int* hi = std::lower_bound(lo, pos + s.a_last[i], r.bhi);
    // Downwards, so that run[j - 1] still holds the previous row when run[j] is written.
    for (const int* p = hi; p != lo;) {
      const int j = *--p;
      const int k = (j > r.blo && s.stamp[j - 1] == now - 1) ? s.run[j - 1] + 1 : 1;
      s.stamp[j] = now;
      s.run[j] = k;
      if (k > best.size || (k == best.size && i == best_end)) {
        best = {i - k + 1, j - k + 1, k};
        best_end = i;
      }
    }
  }
  s.clock = base + static_cast<std::uint64_t>(r.ahi - r.alo);
  while (best.i > r.alo && best.j > r.blo && a[best.i - 1] == b[best.j - 1]) {
    --best.i;
    --best.j;
    ++best.size;
  }
  while (best.i + best.size < r.ahi && best.j + best.size < r.bhi &&
         a[best.i + best.size] == b[best.j + best.size])
    ++best.size;
  return best;
}

thread_local ratio_scratch scratch;
thread_local std::u32string decoded_a, decoded_b;

void decode_into(std::u32string& out, std::string_view s) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
}

}  // namespace

std::size_t matching_characters(std::u32string_view a, std::u32string_view b) {
  if (a.empty() || b.empty()) return 0;
  ratio_scratch& s = scratch;
  index_b(s, b);
  index_a(s, a);
  if (s.stamp.size() < b.size()) {
    s.stamp.resize(b.size());
    s.run.resize(b.size());
  }
  std::size_t total = 0;
  s.todo.clear();
  s.todo.push_back({0, static_cast<int>(a.size()), 0, static_cast<int>(b.size())});
  while (!s.todo.empty()) {
    const ranges r = s.todo.back();
    s.todo.pop_back();
    const block m = longest_match(s, a, b, r);
    if (m.size == 0) continue;
    total += static_cast<std::size_t>(m.size);
    if (r.alo < m.i && r.blo < m.j) s.todo.push_back({r.alo, m.i, r.blo, m.j});
    if (m.i + m.size < r.ahi && m.j + m.size < r.bhi)
      s.todo.push_back({m.i + m.size, r.ahi, m.j + m.size, r.bhi});
  }
  return total;
}

bool similar_decoded(std::u32string_view a, std::u32string_view b, double threshold) {
  if (!(ratio_of(std::min(a.size(), b.size()), a.size(), b.size()) >= threshold)) return false;
  return ratio_of(matching_characters(a, b), a.size(), b.size()) >= threshold;
}

double similarity_ratio(std::string_view a, std::string_view b) {
  decode_into(decoded_a, a);
  decode_into(decoded_b, b);
  return ratio_of(matching_characters(decoded_a, decoded_b), decoded_a.size(), decoded_b.size());
}

bool is_similar(std::string_view str1, std::string_view str2, double threshold) {
  decode_into(decoded_a, str1);
  decode_into(decoded_b, str2);
  return similar_decoded(decoded_a, decoded_b, threshold);
}

}  // namespace rowlark

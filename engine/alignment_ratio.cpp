/*
 * Measures how alike two texts are by adding up the sizes of their matching blocks. UTF-8 is
 * decoded into buffers of the thread, a finder chosen by the length of b yields the longest block
 * of a range, and the ranges on both sides of it are searched in turn. The total and both lengths
 * then give the ratio.
 */
#include "engine/alignment_ratio.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/block_search.h"
#include "engine/utf8.h"

namespace rowlark {

namespace {

// Grows a block over equal neighbours of any kind, popular ones included, first to the left and
// then to the right, within the ranges.
block grown(block m, std::u32string_view a, std::u32string_view b, const ranges& r) {
  // Characters outside the ranges may already belong to a counted block, so growth stops at the
  // edges. A block of size 0 can still grow from where the finder put it.
  while (m.i > r.alo && m.j > r.blo && a[m.i - 1] == b[m.j - 1]) {
    --m.i;
    --m.j;
    ++m.size;
  }
  while (m.i + m.size < r.ahi && m.j + m.size < r.bhi && a[m.i + m.size] == b[m.j + m.size])
    ++m.size;
  return m;
}

// The longest block, then the same on both sides of it, until no block is left.
template <class Finder>
std::size_t total_of_blocks(Finder& find, std::u32string_view a, std::u32string_view b,
                            std::vector<ranges>& todo) {
  find.index(a, b);
  std::size_t total = 0;
  todo.clear();
  todo.push_back({0, static_cast<int>(a.size()), 0, static_cast<int>(b.size())});
  // The ranges left are disjoint, so their order does not change the sum. For "abxcd" and "abycd"
  // the blocks "ab" and "cd" give 4, and "x" against "y" adds nothing.
  while (!todo.empty()) {
    const ranges r = todo.back();
    todo.pop_back();
    const block m = grown(find.find(r), a, b, r);
    if (m.size == 0) continue;
    total += static_cast<std::size_t>(m.size);
    if (r.alo < m.i && r.blo < m.j) todo.push_back({r.alo, m.i, r.blo, m.j});
    if (m.i + m.size < r.ahi && m.j + m.size < r.bhi)
      todo.push_back({m.i + m.size, r.ahi, m.j + m.size, r.bhi});
  }
  return total;
}

// Kept between calls to reuse their memory, one set for each thread. A call overwrites what the
// previous one on the same thread left.
thread_local sparse_blocks sparse;
thread_local word_blocks short_b;
thread_local std::vector<ranges> todo;
thread_local std::u32string decoded_a, decoded_b;

void decode_into(std::u32string& out, std::string_view s) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
}

}  // namespace

std::size_t matching_characters(std::u32string_view a, std::u32string_view b) {
  if (a.empty() || b.empty()) return 0;
  if (b.size() <= word_blocks::max_b) return total_of_blocks(short_b, a, b, todo);
  return total_of_blocks(sparse, a, b, todo);
}

bool similar_decoded(std::u32string_view a, std::u32string_view b, double threshold) {
  // No more characters can match than the shorter text has, so this upper bound spares the block
  // search: lengths 2 and 8 reach at most 2 * 2 / 10 = 0.4. The negated comparison also turns a
  // NaN away.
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

#include "engine/align/measure/alignment_ratio.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/align/measure/block_search.h"
#include "engine/text/utf8.h"
#include "os/per_thread.h"

namespace rowlark {

namespace {

// Grows a block over equal neighbours of any kind, popular ones included, first to the left and
// then to the right, within the ranges.
block grown(block m, std::u32string_view a, std::u32string_view b, const ranges& r) {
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

// What the ratio reuses from call to call, on each thread.
struct scratch {
  sparse_blocks sparse;
  word_blocks short_b;
  std::vector<ranges> todo;
  std::u32string decoded_a, decoded_b;
};

scratch& mine() {
  return os::per_thread<scratch, scratch>();
}

void decode_into(std::u32string& out, std::string_view s) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
}

}  // namespace

std::size_t matching_characters(std::u32string_view a, std::u32string_view b) {
  if (a.empty() || b.empty()) return 0;
  scratch& s = mine();
  if (b.size() <= word_blocks::max_b) return total_of_blocks(s.short_b, a, b, s.todo);
  return total_of_blocks(s.sparse, a, b, s.todo);
}

bool similar_decoded(std::u32string_view a, std::u32string_view b, double threshold) {
  if (!(ratio_of(std::min(a.size(), b.size()), a.size(), b.size()) >= threshold)) return false;
  return ratio_of(matching_characters(a, b), a.size(), b.size()) >= threshold;
}

double similarity_ratio(std::string_view a, std::string_view b) {
  scratch& s = mine();
  decode_into(s.decoded_a, a);
  decode_into(s.decoded_b, b);
  return ratio_of(matching_characters(s.decoded_a, s.decoded_b), s.decoded_a.size(),
                  s.decoded_b.size());
}

bool is_similar(std::string_view str1, std::string_view str2, double threshold) {
  scratch& s = mine();
  decode_into(s.decoded_a, str1);
  decode_into(s.decoded_b, str2);
  return similar_decoded(s.decoded_a, s.decoded_b, threshold);
}

}  // namespace rowlark

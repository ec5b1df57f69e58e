// Finders of the longest block common to two ranges, the step the similarity ratio repeats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rowlark {

struct block {
  int i, j, size;  // a[i ...] equals b[j ...] over size characters
};

struct ranges {
  int alo, ahi, blo, bhi;  // a[alo, ahi) against b[blo, bhi)
};

// A character is popular in b when b has at least this many characters and the character takes
// more than one in a hundred of them, plus one: the ratio's own rule, so no tuning value.
inline constexpr std::size_t popular_from = 200;

// Both finders return the longest block made of characters that are not popular in b, the
// earliest in a and then the earliest in b, or an empty block at (alo, blo). They keep their
// buffers between calls, so that finding allocates nothing once they have grown.

// For any b: the positions of each character of b, searched row by row of a.
class sparse_blocks {
 public:
  void index(std::u32string_view a, std::u32string_view b);
  block find(const ranges& r);

 private:
  struct run_at {
    std::uint64_t stamp;  // which row of a wrote it
    int length;           // of the common run ending at this place of b
  };
  std::vector<std::uint64_t> keyed_;   // (character << 32 | position) of b, sorted
  std::vector<char32_t> chars_;        // distinct characters of b, ascending
  std::vector<int> first_;             // chars_[d] may match at pos_[first_[d] .. first_[d + 1])
  std::vector<int> pos_;               // positions in b, grouped by character, ascending
  std::vector<int> a_first_, a_last_;  // the same range for each character of a
  std::vector<run_at> runs_;
  std::uint64_t clock_ = 0;
};

// For b of at most 64 characters (none popular then): one word of match bits per character of a,
// and runs carried from row to row as words, without a branch per place.
class word_blocks {
 public:
  static constexpr std::size_t max_b = 64;
  void index(std::u32string_view a, std::u32string_view b);
  block find(const ranges& r);

 private:
  struct slot {
    char32_t c = free;
    std::uint64_t mask = 0;
  };
  static constexpr char32_t free = 0xFFFFFFFF;          // never a code point
  std::array<slot, 2 * max_b> table_{};                 // b's characters, open addressing
  std::array<std::size_t, max_b> taken_{};              // the slots in use
  std::vector<std::uint64_t> a_mask_;                   // b's places holding a[i]
  std::array<std::uint64_t, max_b + 1> old_{}, new_{};  // places where runs of k + 1 end
};

}  // namespace rowlark

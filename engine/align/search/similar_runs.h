// An upper bound on the matching characters of two long keys from the runs through their
// characters that are not popular in b, cheap where the common-subsequence bound costs the
// square of their length.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace rowlark {

// The places of each character of a text held against many, found by character.
class char_places {
 public:
  char_places() { ascii_.fill(-1); }
  void assign(std::u32string_view text);

  // A number for each distinct character of the text, or -1 for a character it lacks.
  int index_of(char32_t c) const {
    if (c < 128) return ascii_[c];
    const auto it = std::lower_bound(others_.begin(), others_.end(), c);
    return it != others_.end() && *it == c
               ? other_index_[static_cast<std::size_t>(it - others_.begin())]
               : -1;
  }
  std::size_t distinct() const { return first_.size() - 1; }
  // The places of the character numbered d, ascending.
  std::span<const int> places(int d) const {
    const auto k = static_cast<std::size_t>(d);
    return {places_.data() + first_[k], static_cast<std::size_t>(first_[k + 1] - first_[k])};
  }

 private:
  std::array<int, 128> ascii_;
  std::vector<char32_t> others_;  // distinct characters from 128 on, ascending
  std::vector<int> other_index_;  // their numbers
  std::vector<int> first_{0};     // places of character d: places_[first_[d] .. first_[d + 1])
  std::vector<int> places_;
};

// Whether the matching characters of a against b (the ratio's order) can reach `need`, with b
// of 200 characters or more so that its popular characters are set apart. Each block the ratio
// counts is a run common to both texts that holds a character not popular in b (a found block
// is made of such characters before it is grown), except one common start of both texts where
// no such character is shared; blocks are disjoint, and with `need` matches each lies on a
// diagonal of the band that subsequence_reaches describes. So the matches are at most the
// common start and the characters of `other` that lie in such runs. False proves that the
// matches fall short of `need`; true leaves it open, also where the work passes a budget of
// some steps a character of `other` (texts whose rare characters are many and often repeated).
bool runs_may_reach(std::u32string_view held, const char_places& held_places, bool held_is_a,
                    std::u32string_view other, std::size_t need);
// The same with `other` an ASCII text, whose bytes are its characters.
bool runs_may_reach(std::u32string_view held, const char_places& held_places, bool held_is_a,
                    std::string_view other, std::size_t need);

}  // namespace rowlark

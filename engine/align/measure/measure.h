// The question the alignment asks of a similarity measure, and the ratio as such a measure.
#pragma once

#include <cstddef>
#include <string_view>

namespace rowlark {

// Bounds that a measure may offer the walk's search. Its answer for a against b must be whether
// matches(a, b) reaches need(|a| + |b|), where the matches are characters of a paired in order
// with characters of b in disjoint common blocks, each holding a character not popular in b
// (one of at most |b| / 100 + 1 occurrences when b has 200 characters or more). The search then
// rejects pairs on upper bounds of such matches (lengths, character counts, the common
// subsequence, the runs through b's rare characters) and counts the matches only of the pairs
// those leave open.
class matching_bounds {
 public:
  // The fewest matches with which texts whose sizes add up to `sizes` are similar.
  virtual std::size_t need(std::size_t sizes) const = 0;
  virtual std::size_t matches(std::u32string_view a, std::u32string_view b) const = 0;

 protected:
  ~matching_bounds() = default;
};

// What the alignment asks of a measure, about keys decoded and trimmed of trailing whitespace.
class similarity_measure {
 public:
  virtual ~similarity_measure() = default;
  // Whether a, an L key, is similar to b, an R key. Identical keys are never asked.
  virtual bool similar(std::u32string_view a, std::u32string_view b) const = 0;
  // True when only identical keys are similar: the walk then asks nothing.
  virtual bool only_identical() const { return false; }
  // The measure's bounds, or none: the search then settles every probe with similar().
  virtual const matching_bounds* bounds() const { return nullptr; }
};

// The Ratcliff/Obershelp ratio of a against b reaching a threshold: 2m / (|a| + |b|) >= it.
class ratio_measure final : public similarity_measure, public matching_bounds {
 public:
  explicit ratio_measure(double threshold) : threshold_(threshold) {}

  bool similar(std::u32string_view a, std::u32string_view b) const override;
  // A ratio of 1 needs every character of both texts matched, which only identical ones have.
  bool only_identical() const override { return !(threshold_ < 1.0); }
  const matching_bounds* bounds() const override { return this; }
  // Found through the ratio's own arithmetic, so that no pair near the threshold is decided
  // otherwise than by the ratio.
  std::size_t need(std::size_t sizes) const override;
  std::size_t matches(std::u32string_view a, std::u32string_view b) const override;

 private:
  double threshold_;
};

}  // namespace rowlark

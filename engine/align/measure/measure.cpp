/*
 * Answers the measure's questions through the ratio functions, so the bounds and the verdict share
 * one arithmetic.
 */
#include "engine/align/measure/measure.h"

#include "engine/align/measure/alignment_ratio.h"

namespace rowlark {

bool ratio_measure::similar(std::u32string_view a, std::u32string_view b) const {
  return similar_decoded(a, b, threshold_);
}

std::size_t ratio_measure::need(std::size_t sizes) const {
  // Rounding can leave this estimate off, so both loops settle it: threshold 0.6 and 7 characters
  // give 2, then 3.
  std::size_t m = static_cast<std::size_t>(threshold_ * static_cast<double>(sizes) / 2.0);
  while (m > 0 && ratio_of(m - 1, sizes, 0) >= threshold_) --m;
  while (m <= sizes && !(ratio_of(m, sizes, 0) >= threshold_)) ++m;
  return m;
}

std::size_t ratio_measure::matches(std::u32string_view a, std::u32string_view b) const {
  return matching_characters(a, b);
}

}  // namespace rowlark

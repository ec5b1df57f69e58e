// The similarity ratio over decoded texts, for callers that keep their keys decoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/align/measure/subsequence_bound.h"

namespace rowlark {

// Total length of the matching blocks of a against b: the longest common block (earliest in a,
// then earliest in b), then the same on both sides of it. When b has 200 or more characters,
// blocks are sought among b's non-popular characters and then grown over equal neighbours.
std::size_t matching_characters(std::u32string_view a, std::u32string_view b);

// 2m / (la + lb), and 1.0 for two empty texts. Upper bounds on m go through this same expression,
// so a bound never rounds to the other side of a threshold than the ratio it stands for.
inline double ratio_of(std::size_t m, std::size_t la, std::size_t lb) {
  if (la + lb == 0) return 1.0;
  return 2.0 * static_cast<double>(m) / static_cast<double>(la + lb);
}

// Ratcliff/Obershelp ratio of a against b over code points (UTF-8 in; not symmetric).
double similarity_ratio(std::string_view a, std::string_view b);
// Whether the ratio of str1 against str2 reaches the threshold.
bool is_similar(std::string_view str1, std::string_view str2, double threshold);

// is_similar over decoded texts, with the length bound tried first.
bool similar_decoded(std::u32string_view a, std::u32string_view b, double threshold);

}  // namespace rowlark

// The alignment walk: the output rows of a detail sheet, each an L row, an R row, or both.
#pragma once

#include <string>
#include <vector>

namespace rowlark {

class executor;

// One output row: 1-based sheet rows, 0 where the side has no row.
struct output_row {
  int left = 0;
  int right = 0;
};
// The whole walk over two key lists (untrimmed keys as row_keys gives them), its search on
// `threads` (none: on this thread).
std::vector<output_row> alignment_walk(const std::vector<std::string>& l_keys,
                                       const std::vector<std::string>& r_keys, double threshold,
                                       executor* threads = nullptr);

// The same with its search's threads and blocks chosen (similar_search.h), for tests that cross
// their boundaries on inputs small enough for the plain definition.
struct search_tuning;
std::vector<output_row> alignment_walk(const std::vector<std::string>& l_keys,
                                       const std::vector<std::string>& r_keys, double threshold,
                                       const search_tuning& tuning);
// The same with another measure than the ratio at a threshold.
class similarity_measure;
std::vector<output_row> alignment_walk(const std::vector<std::string>& l_keys,
                                       const std::vector<std::string>& r_keys,
                                       const similarity_measure& measure,
                                       const search_tuning& tuning);

}  // namespace rowlark

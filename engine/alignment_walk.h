// The alignment walk with its search's threads and blocks chosen, for tests that cross their
// boundaries on inputs small enough for the plain definition.
#pragma once

#include "engine/alignment.h"
#include "engine/similar_search.h"

namespace rowlark {

std::vector<output_row> alignment_walk(const std::vector<std::string>& l_keys,
                                       const std::vector<std::string>& r_keys, double threshold,
                                       const search_tuning& tuning);

}  // namespace rowlark

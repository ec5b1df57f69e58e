// How many stored cells (and shared texts) one workbook may bring into memory, all its sheets
// together, before it is refused: 1,048,576 rows of 64 columns, about 3.5 GB. The reader counts
// the cells a file stores, never its extent.
#pragma once

#include <cstdint>

namespace rowlark {

inline constexpr std::uint64_t default_max_cells = std::uint64_t{1} << 26;

}  // namespace rowlark

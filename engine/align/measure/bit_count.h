// Counting the ones of a word where the target may lack an instruction for it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rowlark {

// std::popcount, which without a target's popcnt instruction calls a library function.
inline std::size_t ones(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555;
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<std::size_t>((x * 0x0101010101010101) >> 56);
}

}  // namespace rowlark

// The tables that generate_tables.py writes from the Unicode Character Database at build time.
#pragma once

#include <cstdint>
#include <span>

#include "ucd/east_asian_width.h"

namespace rowlark::ucd {

// Code points first, first + stride, ... up to last, each upper-casing to itself + delta; sorted,
// and no two overlap.
struct upper_run {
  char32_t first, last;
  std::uint8_t stride;
  std::int32_t delta;
};

// A code point whose upper case is two or three code points; sorted by code point.
struct upper_special {
  char32_t code_point;
  std::uint8_t size;
  char32_t upper[3];
};

// Code points first to last, all of one width; sorted. Code points in no run are neutral.
struct width_run {
  char32_t first, last;
  east_asian_width width;
};

extern const std::span<const upper_run> upper_runs;
extern const std::span<const upper_special> upper_specials;
extern const std::span<const width_run> width_runs;

}  // namespace rowlark::ucd

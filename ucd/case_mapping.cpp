#include "ucd/case_mapping.h"

#include <algorithm>

#include "ucd/tables.h"

namespace rowlark {

upper_case full_upper_case(char32_t c) {
  const auto special = std::lower_bound(
      ucd::upper_specials.begin(), ucd::upper_specials.end(), c,
      [](const ucd::upper_special& s, char32_t point) { return s.code_point < point; });
  if (special != ucd::upper_specials.end() && special->code_point == c) {
    upper_case u;
    std::copy_n(special->upper, special->size, u.code_points.begin());
    u.size = special->size;
    return u;
  }
  const auto run =
      std::lower_bound(ucd::upper_runs.begin(), ucd::upper_runs.end(), c,
                       [](const ucd::upper_run& r, char32_t point) { return r.last < point; });
  if (run != ucd::upper_runs.end() && run->first <= c && (c - run->first) % run->stride == 0)
    return {{static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta)}, 1};
  return {{c}, 1};
}

std::u32string to_upper(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    const upper_case u = full_upper_case(c);
    out.append(u.begin(), u.end());
  }
  return out;
}

}  // namespace rowlark

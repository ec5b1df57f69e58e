#include "ucd/east_asian_width.h"

#include <algorithm>

#include "ucd/tables.h"

namespace rowlark {

east_asian_width east_asian_width_of(char32_t c) {
  const auto run =
      std::lower_bound(ucd::width_runs.begin(), ucd::width_runs.end(), c,
                       [](const ucd::width_run& r, char32_t point) { return r.last < point; });
  if (run != ucd::width_runs.end() && run->first <= c) return run->width;
  return east_asian_width::neutral;
}

}  // namespace rowlark

/*
 * Finds the prevailing column width of a sheet and carries widths over to another sheet, with the
 * source's default standing in for the prevailing one.
 */
#include "engine/column_widths.h"

#include <unordered_map>
#include <utility>

#include "engine/alignment.h"

namespace rowlark {

std::optional<double> get_major_width(const worksheet& ws, double threshold) {
  if (!ws.default_column_width) return std::nullopt;
  int last = gmax(&ws).second;
  // width -> (occurrences, first column), so a tie goes to the width met first
  std::unordered_map<double, std::pair<int, int>> seen;
  for (int c = 1; c <= last; ++c)
    if (auto w = ws.column_width(c)) {
      // An existing entry keeps its first column, which settles ties later, as the map's own order
      // is unspecified.
      auto [it, fresh] = seen.try_emplace(*w, 0, c);
      ++it->second.first;
    }
  if (seen.empty()) return std::nullopt;
  auto best = seen.begin();
  for (auto it = seen.begin(); it != seen.end(); ++it) {
    auto [n, first] = it->second;
    if (n > best->second.first || (n == best->second.first && first < best->second.second))
      best = it;
  }
  // Columns without a width count too: 4 of 10 columns sharing one give 0.4, below a threshold of
  // 0.5. With no columns, seen was empty and this division is not reached.
  if (static_cast<double>(best->second.first) / last >= threshold) return best->first;
  return std::nullopt;
}

void cwdt(const worksheet& sws, worksheet& tws, int col, int cmax) {
  std::optional<double> major = get_major_width(sws);
  for (int c = 1; c <= cmax; ++c) {
    std::optional<double> w = sws.column_width(c);
    if (!w || (major && *w == *major)) w = sws.default_column_width;
    // Without a width or a default the target column is left as it is.
    if (w) tws.set_column_width(col - 1 + c, w);
  }
}

}  // namespace rowlark

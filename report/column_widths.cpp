/*
 * Finds the width that dominates a sheet's columns and copies widths to another sheet, replacing
 * that dominant width with the source's default.
 */
#include "report/column_widths.h"

#include <unordered_map>
#include <utility>

#include "engine/row_keys.h"

namespace rowlark {

std::optional<double> prevailing_width(const worksheet& ws, double threshold) {
  if (!ws.default_column_width) return std::nullopt;
  int last = sheet_extent(&ws).last_column;
  // width -> (occurrences, first column), so a tie goes to the width met first
  std::unordered_map<double, std::pair<int, int>> seen;
  for (int c = 1; c <= last; ++c)
    if (auto w = ws.column_width(c)) {
      // A new width starts at 0 and is counted below; a known one keeps its first column.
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
  // Columns without a width count in the divisor: 3 of 8 gives 0.375, short of 0.5.
  if (static_cast<double>(best->second.first) / last >= threshold) return best->first;
  return std::nullopt;
}

void copy_column_widths(const worksheet& source, worksheet& target, int first_column, int columns) {
  std::optional<double> prevailing = prevailing_width(source);
  for (int c = 1; c <= columns; ++c) {
    std::optional<double> w = source.column_width(c);
    if (!w || (prevailing && *w == *prevailing)) w = source.default_column_width;
    // Without a default in the source, the target column is left alone.
    if (w) target.set_column_width(first_column - 1 + c, w);
  }
}

}  // namespace rowlark

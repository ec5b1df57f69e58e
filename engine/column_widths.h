// Column widths carried from a source sheet to a region of a detail sheet.
#pragma once

#include <optional>

#include "xlsx/model/workbook.h"

namespace rowlark {

// The width shared by at least `threshold` of the sheet's columns (ties go to the one met
// first from the left), or none; none also when the sheet declares no default width.
std::optional<double> get_major_width(const worksheet& ws, double threshold = 0.5);

// Sets columns col ... col + cmax - 1 of `tws` from columns 1 ... cmax of `sws`, giving the
// prevailing width and missing widths the sheet's default width.
void cwdt(const worksheet& sws, worksheet& tws, int col, int cmax);

}  // namespace rowlark

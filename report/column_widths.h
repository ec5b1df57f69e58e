// Column widths carried from a source sheet to a region of a detail sheet.
#pragma once

#include <optional>

#include "xlsx/model/workbook.h"

namespace rowlark {

// The width shared by at least `threshold` of the sheet's columns (ties go to the one met
// first from the left), or none; none also when the sheet declares no default width.
std::optional<double> prevailing_width(const worksheet& ws, double threshold = 0.5);

// Sets `columns` columns of `target` from `first_column` on from columns 1 ... `columns` of
// `source`, giving the prevailing width and missing widths the source's default width.
void copy_column_widths(const worksheet& source, worksheet& target, int first_column, int columns);

}  // namespace rowlark

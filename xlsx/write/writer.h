// Writes the workbook model as an .xlsx file that opens without a repair prompt.
#pragma once

#include <filesystem>

#include "xlsx/model/workbook.h"

namespace rowlark {

// Writes to a temporary file beside `path` and renames it over `path` only once the whole
// file is written; throws xlsx_error naming the path on failure, leaving any old file intact.
void write_xlsx(const workbook& wb, const std::filesystem::path& path);

}  // namespace rowlark

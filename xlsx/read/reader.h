// Loads a whole .xlsx (or .xlsm, macros ignored) into the workbook model, in values mode:
// formula cells give their cached value.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "xlsx/model/workbook.h"

namespace rowlark {

// Throws xlsx_error with a message naming the file and, where it applies, the part.
std::unique_ptr<workbook> read_xlsx(const std::filesystem::path& path);
// The same from bytes already in memory; `name` stands for the file in messages.
std::unique_ptr<workbook> read_xlsx_bytes(std::string_view bytes, std::string_view name);

}  // namespace rowlark

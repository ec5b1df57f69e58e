// Loads a whole .xlsx (or .xlsm, macros ignored) into the workbook model, in values mode:
// formula cells give their cached value; or lists its worksheets' titles alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exec/executor.h"
#include "xlsx/model/limits.h"
#include "xlsx/model/workbook.h"

namespace rowlark {

// How much a workbook may hold before it is refused, so that no file can exhaust the machine.
struct read_limits {
  std::uint64_t max_cells = default_max_cells;
  // The threads that read long sheets in pieces: the run's; none: a budget of one per core.
  executor* threads = nullptr;
};

// Throws xlsx_error with a message naming the file and, where it applies, the part; a workbook
// beyond `limits` is refused as soon as that is clear, before it takes the memory.
std::unique_ptr<workbook> read_xlsx(const std::filesystem::path& path,
                                    const read_limits& limits = {});
// The same from bytes already in memory; `name` stands for the file in messages.
std::unique_ptr<workbook> read_xlsx_bytes(std::string_view bytes, std::string_view name,
                                          const read_limits& limits = {});

// The titles read_xlsx gives its sheets, in the same order, from the package relationships and
// the workbook part alone: quick whatever the size of the sheets. Throws the xlsx_error read_xlsx
// throws where the package or the workbook part is at fault; a fault inside a sheet, the shared
// texts or the styles is left for read_xlsx to meet.
std::vector<std::string> list_sheet_titles(const std::filesystem::path& path);

}  // namespace rowlark

// Writes the workbook model as an .xlsx file that opens without a repair prompt.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "xlsx/model/workbook.h"

namespace rowlark {

// A save that its caller stopped: nothing was written and any old file stays as it was.
class write_stopped : public std::runtime_error {
 public:
  write_stopped() : std::runtime_error("the save was stopped") {}
};

// Writes to a temporary file beside `path` and renames it over `path` only once the whole
// file is written; throws xlsx_error naming the path on failure, leaving any old file intact.
// `keep_going`, when given, is asked before each large part: false stops the save with
// write_stopped.
void write_xlsx(const workbook& wb, const std::filesystem::path& path,
                const std::function<bool()>& keep_going = {});

}  // namespace rowlark

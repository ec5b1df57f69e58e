// A worksheet part, streamed into the model: cell values and styles, column widths, the default
// column width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xlsx/model/workbook.h"
#include "xlsx/read/styles.h"
#include "xlsx/read/xml_pull.h"
#include "xlsx/read/zip_input.h"

namespace rowlark {

// Cells a workbook may still store: every sheet of it draws on one budget.
struct cell_budget {
  std::uint64_t limit;
  std::uint64_t used = 0;
};

struct sheet_context {
  const std::vector<std::string>& strings;
  const cell_formats& formats;
  bool date1904 = false;
  cell_budget* budget = nullptr;  // none: no limit
};

void read_worksheet(zip_input& zip, const std::string& part, const sheet_context& ctx,
                    worksheet& ws);
// The same over a parser of the part's XML; `part_size` (its inflated bytes, when known) bounds
// what a stated extent may reserve.
void read_worksheet_xml(xml_pull& x, std::uint64_t part_size, const sheet_context& ctx,
                        worksheet& ws);

}  // namespace rowlark

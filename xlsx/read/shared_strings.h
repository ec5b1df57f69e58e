// The shared-string table, streamed: it can be as large as the sheets that use it.
#pragma once

#include <cstdint>
#include <string>

#include "xlsx/read/sheet_rows.h"
#include "xlsx/read/xml_pull.h"
#include "xlsx/read/zip_input.h"

namespace rowlark {

// Each item counts as a cell of `budget` (when given), and its bytes as text: a table that leaves
// no room for a single cell is refused, naming the part, as soon as it is clear.
shared_texts read_shared_strings(zip_input& zip, const std::string& part,
                                 cell_budget* budget = nullptr);
// The same over a parser of the part's XML; `part_size` bounds what a stated count may reserve.
shared_texts read_shared_strings_xml(xml_pull& x, std::uint64_t part_size,
                                     cell_budget* budget = nullptr);

}  // namespace rowlark

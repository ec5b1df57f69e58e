// An independent reading of worksheet and shared-string XML: pugixml's DOM of the whole part,
// walked by local names. The streaming reader must agree with it cell for cell, whatever sizes
// its input arrives in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xlsx/model/workbook.h"
#include "xlsx/read/sheet_rows.h"
#include "xlsx/read/styles.h"

namespace rowlark::testing {

// The shared-string items as texts; throws std::runtime_error when pugixml refuses the XML.
std::vector<std::string> reference_strings(std::string_view sst_xml);

// Every stored cell as one line ("A1 s=3 text:abc") in row and column order, the later of two
// cells in one place winning, then a line with the extent ("extent 7x3"). Throws
// std::runtime_error when pugixml refuses the XML or a reference lies outside the grid.
std::vector<std::string> reference_cells(std::string_view sheet_xml,
                                         const std::vector<std::string>& strings,
                                         const cell_formats& formats, bool date1904 = false);

// The reader's table of shared texts made of these, and back.
shared_texts shared_table(const std::vector<std::string>& strings);
std::vector<std::string> plain_strings(const shared_texts& table);

// The same lines for a sheet the reader filled.
std::vector<std::string> cell_lines(const worksheet& ws);

// "text:abc", "int:-3", "float:0x1.8p+1", "bool:1", "datetime:2021-01-01 00:00:00", "empty".
std::string value_line(const cell_value& v);

}  // namespace rowlark::testing

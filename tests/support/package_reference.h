// An independent reading of the small parts (relationships, the workbook part, styles): pugixml's
// DOM of each whole part, walked by local names. The reader's one-pass streaming reading of the
// same parts must give the same.
#pragma once

#include <string_view>

#include "xlsx/read/package.h"
#include "xlsx/read/styles.h"
#include "xlsx/read/zip_input.h"

namespace rowlark::testing {

// The cell formats of a styles part; throws std::runtime_error when pugixml refuses the XML.
cell_formats reference_formats(std::string_view styles_xml);

// The workbook part found through the package relationships, with its sheet list. Throws
// xlsx_error as the reader does for what the package lacks, and std::runtime_error when pugixml
// refuses a part.
workbook_part reference_workbook_part(zip_input& zip);

}  // namespace rowlark::testing

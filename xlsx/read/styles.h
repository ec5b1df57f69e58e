// The styles part: every cell format (cellXfs) as a full cell style, and whether its number
// format makes a date.
#pragma once

#include <cstdint>
#include <vector>

#include "xlsx/model/style.h"
#include "xlsx/read/xml_pull.h"

namespace rowlark {

struct cell_formats {
  std::vector<cell_style> styles;   // index = the cell's s attribute
  std::vector<std::uint8_t> dates;  // 1 where the number format shows a date or time
};

// Reads the styles part from the start of its root element to its end, in one pass: the lists
// are kept as the file states them and joined into cell styles at the end, so their order in the
// file does not matter. Of two lists (or two children of an item) of one name, the first counts.
// Colours keep what the file says, except that an indexed colour is translated through the file's
// own palette when it defines one, so that a copied colour keeps its look.
cell_formats read_cell_formats(xml_pull& styles_root);

}  // namespace rowlark

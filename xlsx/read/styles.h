// The styles part: every cell format (cellXfs) as a full cell style, and whether its number
// format makes a date.
#pragma once

#include <cstdint>
#include <vector>

#include <pugixml.hpp>

#include "xlsx/model/style.h"

namespace rowlark {

struct cell_formats {
  std::vector<cell_style> styles;   // index = the cell's s attribute
  std::vector<std::uint8_t> dates;  // 1 where the number format shows a date or time
};

// Colours keep what the file says, except that an indexed colour is translated through the
// file's own palette when it defines one, so that a copied colour keeps its look.
cell_formats read_cell_formats(const pugi::xml_document& styles_part);

}  // namespace rowlark

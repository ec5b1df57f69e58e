// The text of a shared or inline string item (<si>, <is>): its own text and the text of its
// rich-text runs, concatenated; phonetic runs (<rPh>) and properties are not part of it.
#pragma once

#include <string>

#include "xlsx/read/xml_pull.h"

namespace rowlark {

// Call right after the item's start; consumes it up to its end. Escapes ("_x000D_") decoded.
void read_string_item(xml_pull& x, std::string& out);

}  // namespace rowlark

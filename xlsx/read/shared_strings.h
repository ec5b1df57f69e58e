// The shared-string table, streamed: it can be as large as the sheets that use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xlsx/read/xml_pull.h"
#include "xlsx/read/zip_input.h"

namespace rowlark {

std::vector<std::string> read_shared_strings(zip_input& zip, const std::string& part);
// The same over a parser of the part's XML; `part_size` bounds what a stated count may reserve.
std::vector<std::string> read_shared_strings_xml(xml_pull& x, std::uint64_t part_size);

}  // namespace rowlark

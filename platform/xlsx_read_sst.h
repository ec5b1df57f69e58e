// The shared-string table, streamed: it can be as large as the sheets that use it.
#pragma once

#include <string>
#include <vector>

#include "platform/xlsx_read_zip.h"

namespace rowlark {

std::vector<std::string> read_shared_strings(zip_input& zip, const std::string& part);

}  // namespace rowlark

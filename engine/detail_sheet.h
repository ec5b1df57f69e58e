// One detail sheet of the report: the aligned rows of a sheet pair side by side with the merged
// row, flags, similarity figures, headings, table, frozen panes, separators and highlighting.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "xlsx/model/workbook.h"

namespace rowlark {

// The separator the report shows paths with.
inline constexpr char platform_separator =
    static_cast<char>(std::filesystem::path::preferred_separator);

// The path with every "/" replaced by `sep`.
std::string shown_path(std::string_view path, char sep);

// A comparison that does not fit into one sheet of the report (more rows than the format
// allows, or wider than column XFD).
class report_limit_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Fills the empty detail sheet `tws` for L sheet `ws1` and R sheet `ws2` (either may be absent,
// not both); `sep` is the separator the paths are shown with. Throws report_limit_error before
// writing any row when the result cannot fit.
void cr_ws(worksheet& tws, const worksheet* ws1, const worksheet* ws2, const std::string& fname1,
           const std::string& fname2, const std::string& sname1, const std::string& sname2,
           double threshold, char sep = platform_separator);

}  // namespace rowlark

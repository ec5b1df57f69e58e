// Target-column texts: "match half/difference half", each a list of columns and ranges.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rowlark {

// Raised with "不正な列指定: {col}".
class column_spec_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::pair<std::string, std::string> split_by_slash(std::string_view text);
// Sorted, distinct column numbers of one half; throws column_spec_error.
std::vector<long> parse_column_spec(std::string_view spec);
// 1 for "A", 27 for "AA", 0 for the empty text; throws column_spec_error.
long col_letter_to_number(std::string_view col);

}  // namespace rowlark

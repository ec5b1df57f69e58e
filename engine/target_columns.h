// Target-column texts: "match half/difference half", each a list of columns and ranges. The
// match half picks the columns of the row keys, which decide how rows pair; the difference half
// the columns of the joined texts, which decide the "x" flag and the similarity figure.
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

// The columns one half selects: every column for an empty half text, else the listed ones (a
// half such as "," lists none at all).
struct column_set {
  bool all = true;
  std::vector<long> columns;  // sorted, when not all
  bool contains(long column) const;
};

// What a pair's target-column text selects.
struct column_selection {
  column_set match;       // the columns of the row keys
  column_set difference;  // the columns of the joined texts
  // False when the text did not parse; both halves then take every column, and `error` says
  // why in the parser's words ("不正な列指定: B9").
  bool parsed = true;
  std::string error;
  // The settings label of the detail sheet: target_columns="A:C/B".
  std::string label = "target_columns=\"\"";
};

// Parses a pair's target-column text; never throws.
column_selection select_columns(const std::string& target_columns);

std::pair<std::string, std::string> split_by_slash(std::string_view text);
// Sorted, distinct column numbers of one half; throws column_spec_error.
std::vector<long> parse_column_spec(std::string_view spec);
// 1 for "A", 27 for "AA", 0 for the empty text; throws column_spec_error.
long col_letter_to_number(std::string_view col);

}  // namespace rowlark

// What a saved run tells on stdout: the summary lines for people and greps, or one JSON
// document for tools. Both carry the same facts.
#pragma once

#include <string>

#include "cli_run.h"

namespace rowlark::cli {

// One line per compared pair, then the report (the pair's line wrapped here):
//   pair=1 detail_sheet=sh00 left_sheet="在庫" right_sheet="在庫" threshold=1.00 columns=""
//     left_rows=12 right_rows=13 identical=10 similar=1 left_only=1 right_only=2 flagged=4
//   report=/path/to/report.xlsx
// A sheet name or column text over max_name_chars characters shows its first and last
// max_name_chars / 2 with "..." between.
std::string summary_text(const run_facts& f);
inline constexpr std::size_t max_name_chars = 1000;

std::string json_text(const run_facts& f);

// The text as a JSON string, quotes included; malformed UTF-8 becomes U+FFFD.
std::string json_string(const std::string& text);

}  // namespace rowlark::cli

// rowlark-cli --text: no report; each pair's flagged rows as lines on stdout, made from the
// comparison's result alone.
#pragma once

#include "cli_options.h"
#include "cli_run.h"

namespace rowlark::cli {

// Prints, pair by pair, one line per changed cell of a flagged row ("sh00 L12/R13 C: 450000 =>
// 470000") and one per unpaired row ("sh00 L7/- left only", "sh00 -/R9 right only"), at the
// source sheets' row numbers. Returns the exit status (0 nothing flagged, 1 flagged, 2 a pair
// in trouble or stdout lost); throws run_error when a workbook cannot be read.
int print_differences(const options& o, const sources& src);

}  // namespace rowlark::cli

// One comparison run: a request in (two workbooks and the sheet pairs), an outcome out (a saved
// report workbook with its summary sheet and one detail sheet per found pair, or why not).
#pragma once

#include <ctime>
#include <string>

#include "engine/comparison_request.h"
#include "engine/table_names.h"

namespace rowlark {

// Never throws for what a run can meet (unreadable inputs, a report that cannot be saved, a
// comparison too large for a sheet, a cancellation): the outcome says so. `names` counts on from
// run to run; the caller keeps it for as long as it makes reports.
comparison_outcome compare_workbooks(const comparison_request& request, table_names& names);

// Logs that the source workbook at `path` could not be read, and why: the run, the batch tool
// and Browse record it in the same words.
void log_unreadable(const std::string& path, const std::string& reason);

// The report's default file name at local time `now`: "240531140309_rowlark_result.xlsx".
std::string default_report_name(std::time_t now);

}  // namespace rowlark

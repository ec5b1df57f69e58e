// One comparison run: two workbooks and the pair list in, a saved report workbook out.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "xlsx/model/workbook.h"

namespace rowlark {

// Returns sname on success, or a text beginning "e: " for an unreadable input or a failed save.
// Other failures pass to the caller as exceptions.
std::string compare_workbooks(const std::string& sname, const std::string& fname1,
                              const std::string& fname2);

// The same, showing the paths in the report with `sep` between their parts.
std::string compare_workbooks(const std::string& sname, const std::string& fname1,
                              const std::string& fname2, char sep);

// Logs that the source workbook at `path` could not be read, and why: the run, the batch tool
// and Browse record it in the same words.
void log_unreadable(const std::string& path, const std::string& reason);

// Opens a source workbook in values mode; throws when it cannot. The run calls it for L and R
// at the same time, from two threads.
using workbook_loader = std::function<std::unique_ptr<workbook>(const std::string& path)>;

// The same with the source workbooks opened by `load` (a caller that has already read them to
// list their sheets hands them over instead of reading them twice).
std::string compare_workbooks(const std::string& sname, const std::string& fname1,
                              const std::string& fname2, char sep, const workbook_loader& load);

// "0:01:5.30" for 65.3 seconds.
std::string format_time(double seconds);

// The report's default file name at local time `now`: "240531140309_rowlark_result.xlsx".
std::string default_report_name(std::time_t now);

}  // namespace rowlark

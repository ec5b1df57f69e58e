// One comparison run: two workbooks and the pair list in, a saved report workbook out.
#pragma once

#include <string>

namespace rowlark {

// Returns sname on success, or a text beginning "e: " for an unreadable input or a failed save.
// Other failures pass to the caller as exceptions.
std::string compare_workbooks(const std::string& sname, const std::string& fname1,
                              const std::string& fname2);

// "0:01:5.30" for 65.3 seconds.
std::string format_time(double seconds);

}  // namespace rowlark

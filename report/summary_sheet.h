// The report's summary sheet: its head with the sign-off boxes and the two files, a table line
// with live formulas for each compared pair, the notes below, and the closing line.
#pragma once

#include <cstddef>
#include <string>

#include "engine/comparison_request.h"
#include "engine/table_names.h"
#include "xlsx/model/workbook.h"

namespace rowlark {

class summary_sheet {
 public:
  // Writes the head into `ws`, which becomes the summary.
  summary_sheet(worksheet& ws, const std::string& left_path, const std::string& right_path,
                char separator);

  // The next table line, for the pair whose detail sheet is `title`; its figures read "no rows
  // flagged" until set_flagged().
  int add_line(const std::string& title, const sheet_pair& pair);
  void set_flagged(int line, const std::string& title, std::size_t flagged);
  // The table over the lines and the notes below them; then the closing line, whose time
  // set_time() settles.
  void finish(table_names& names);
  void set_time(double seconds);

 private:
  worksheet& ws_;
  int next_line_ = 22;
};

// "0:01:5.30" for 65.3 seconds.
std::string format_time(double seconds);

}  // namespace rowlark

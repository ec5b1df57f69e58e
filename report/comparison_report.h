// The report workbook of a run: the summary sheet and one detail sheet per compared pair, whose
// rows are made from the pair's differences while the workbook is saved.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/comparison_request.h"
#include "engine/comparison_result.h"
#include "engine/table_names.h"
#include "exec/executor.h"
#include "report/detail_sheet.h"
#include "report/summary_sheet.h"
#include "xlsx/model/workbook.h"

namespace rowlark {

class comparison_report {
 public:
  // The summary's head; `start` is when the run began, for the closing line's time.
  comparison_report(const std::string& left_path, const std::string& right_path, char separator,
                    std::chrono::steady_clock::time_point start);

  // Adds the detail sheet `title` (built but for its rows) and the pair's table line. `aligned`
  // and `in` must outlive the report. Throws report_limit_error when the rows cannot fit.
  void add_pair(const std::string& title, const sheet_pair& pair, const aligned_pair& aligned,
                const detail_sheet_input& in, table_names& names);
  // What the pair added at `place` found; its flags once its rows are made.
  pair_counts counts(std::size_t place) const;

  // The summary's table and notes, once every pair is added.
  void finish(table_names& names);

  // Writes the report to `path` (write_xlsx: throws as it does). Once the detail rows are made,
  // the summary's figures and time are settled and `settled` is told, before the summary is
  // written. `keep_going` false stops the save with write_stopped.
  // With `first_free`, `path` is taken only if no file is there when the save ends, else the
  // first free name with "-1", "-2" ... before ".xlsx". Returns the name taken.
  std::string save(const std::string& path, bool first_free,
                   const std::function<bool()>& keep_going, executor& threads,
                   const std::function<void()>& settled);

 private:
  struct detail {
    std::size_t sheet;  // its place in the workbook
    int line;           // its table line in the summary
    std::string title;
    std::unique_ptr<detail_rows> rows;
  };

  std::unique_ptr<workbook> book_;
  summary_sheet summary_;
  std::vector<detail> details_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace rowlark

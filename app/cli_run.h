// One comparison as the batch tool runs it: the pairs chosen, the run, and what it found, in the
// facts that the summary, the JSON document and the exit status are made from.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "cli_options.h"
#include "cli_progress.h"
#include "engine/comparison_request.h"

namespace rowlark::cli {

// Trouble that ends the run without a report (exit status 2): the text names the file or the
// pair and gives the reader's or the writer's reason.
class run_error : public std::runtime_error {
 public:
  explicit run_error(const std::string& what, std::vector<std::string> first = {})
      : std::runtime_error(what), told_first(std::move(first)) {}
  // Lines told before this one: the pairs in trouble, when none could be compared.
  std::vector<std::string> told_first;
};

// Sheets that have no namesake in the other workbook, in workbook order, when the pairs come
// from matching titles.
struct unmatched_sheets {
  std::vector<std::string> left, right;
};

// The pairs of a run and how its workbooks are read.
struct sources {
  std::vector<sheet_pair> pairs;
  workbook_loader load;  // empty: the reader
  unmatched_sheets unmatched;
};

// The pairs given with -p, or every sheet of L with the sheet of R of the same title (both
// workbooks read for that then serve the run). Throws run_error when a workbook cannot be read
// or no title matches.
sources choose_sources(const options& o);

// The workbook at `path` through `load` (empty: the reader, on `threads`), refusing one of more
// than `max_cells` stored cells; logs it and throws run_error naming the file when it cannot.
std::unique_ptr<workbook> read_source(const std::string& path, std::uint64_t max_cells,
                                      executor& threads, const workbook_loader& load = {});

// A pair the run could not compare as asked.
struct pair_trouble {
  enum class kind { missing_sheet, target_columns };
  int key = 0;
  sheet_pair pair;
  kind what = kind::missing_sheet;
  std::string message;  // "pair 2 (無い:在庫): no sheet "無い" in L.xlsx"
};

struct run_facts {
  std::string left, right, report;
  std::vector<pair_result> compared;
  std::vector<pair_trouble> troubles;  // in the order of the pairs
  unmatched_sheets unmatched;

  // 0 nothing flagged, 1 some row flagged, 2 a pair in trouble (trouble wins).
  int exit_status() const;
};

// Runs the comparison into `report` (with `first_free`, under the first free name from it on),
// showing progress on `line`. Throws run_error when no report could be saved, and when no pair
// could be compared (every sheet pair has a sheet missing): nothing is written then, and what was
// at `report` stays. A pair in trouble is logged with its reason, beside the fixed record the run
// writes for it.
run_facts compare(const options& o, sources src, const std::string& report, bool first_free,
                  progress_line& line);

// "{path}: {reason}", unless the reason names the file already.
std::string with_file(const std::string& path, const std::string& reason);

}  // namespace rowlark::cli

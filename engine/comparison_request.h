// A comparison as a value: what the caller asks for, and what the run found. The window and the
// batch tool each build a request from their input and turn the outcome into their own texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/comparison_result.h"
#include "engine/progress.h"
#include "engine/shown_path.h"
#include "engine/target_columns.h"
#include "engine/threshold.h"
#include "exec/executor.h"
#include "xlsx/model/limits.h"
#include "xlsx/model/workbook.h"

namespace rowlark {

// One sheet pair as the user gives it.
struct sheet_pair {
  std::string left_sheet;   // a sheet of the L workbook, by title
  std::string right_sheet;  // a sheet of the R workbook
  similarity_threshold threshold;
  std::string target_columns;  // as typed (only with 1.00), possibly empty
};

// A pair as the run takes it: its target columns parsed. A text that does not parse gives
// every column and is logged when the run reaches the pair.
struct pair_request {
  sheet_pair pair;
  column_selection columns;
};
pair_request prepare_pair(const sheet_pair& pair);

// Opens a source workbook in values mode, refusing one of more than `max_cells` stored cells;
// throws when it cannot. The run calls it for L and R at the same time, from two of its threads.
using workbook_loader =
    std::function<std::unique_ptr<workbook>(const std::string& path, std::uint64_t max_cells)>;

// Cells one detail sheet may hold, counted before any work as its rows at most (the rows of both
// sheets) times its columns: 1,048,576 rows of 40 columns on both sides fit, a sheet that only
// reaches far (one cell at HAU100000) does not.
inline constexpr std::uint64_t default_max_report_cells = std::uint64_t{1} << 29;

// How large a comparison may grow before it is refused with a clear message, so that no input
// can exhaust the machine. Memory follows the cells the sources store, never their extent.
struct comparison_limits {
  // Stored cells (and shared texts) of one source workbook, all its sheets together.
  std::uint64_t source_cells = default_max_cells;
  // Cells of one detail sheet, counted before any work as the rows of both sheets times the
  // detail sheet's columns.
  std::uint64_t report_cells = default_max_report_cells;
};

struct comparison_request {
  std::string report_path;
  // true: the report takes report_path only if no file is there when it is saved, else the first
  // free name with "-1", "-2" ... before ".xlsx"; the outcome says which. Nothing is replaced.
  bool report_path_first_free = false;
  std::string left_path, right_path;  // as given: shown so in the report and the messages
  std::vector<pair_request> pairs;    // at most max_pairs; the pair at place k makes sheet "sh{k}"
  char separator = platform_separator;  // the report shows the paths with it
  workbook_loader load;                 // empty: the .xlsx reader
  comparison_limits limits;
  progress_callback on_progress;  // may be empty
  std::stop_token cancel;         // checked between rows and between parts
  // The busy threads the run may hold, its own included: reading, aligning and writing share
  // them (exec/executor.h).
  unsigned threads = default_thread_budget();
  // Whether a report is written when no pair could be compared, each left out for a missing
  // sheet. When not, the run ends failed before the save, its outcome listing those pairs, and
  // whatever was at the report's path stays.
  bool save_when_no_pair_compared = true;
};

// A pair that was compared, and what its detail sheet shows.
struct pair_result {
  int key = 0;               // its place in the request
  std::string detail_sheet;  // "sh00"
  sheet_pair pair;
  pair_counts counts;
};

// A pair that was left out because a sheet of it does not exist.
struct skipped_pair {
  int key = 0;
  sheet_pair pair;
  bool left_missing = false, right_missing = false;
};

enum class outcome_kind { saved, failed, cancelled };

// Why a run failed, for each caller to tell in its own words.
enum class failure_kind {
  unreadable_source,  // L or R (failed_step, failed_file) could not be read
  unwritable_report,  // the report (failed_file) could not be saved
  report_too_large,   // a pair (failed_pair) would not fit in a detail sheet
  nothing_compared,   // every pair has a sheet missing, and no report was wanted then
  out_of_memory,      // at failed_step, for the pair or the file named
};

struct comparison_outcome {
  outcome_kind kind = outcome_kind::failed;
  std::string report_path;  // saved: where (its free name, with report_path_first_free)
  std::vector<pair_result> compared;
  std::vector<skipped_pair> skipped;
  std::vector<int> unparsed;  // keys of pairs whose target-column text did not parse

  // failed: why, at which step, the file concerned, and the reason as the reader or writer gave
  // it (or as the run tells it: the limit passed, where memory ran out).
  failure_kind failure = failure_kind::unreadable_source;
  run_step failed_step = run_step::reading_left;
  std::string failed_file;
  int failed_pair = -1;  // the pair's key, when one pair could not fit in the report
  std::string reason;

  bool saved() const { return kind == outcome_kind::saved; }
  std::size_t flagged() const {
    std::size_t n = 0;
    for (const pair_result& p : compared) n += p.counts.flagged;
    return n;
  }
};

}  // namespace rowlark

#include "run/comparison_run.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>

#include "diag/dlog.h"
#include "diag/shortened.h"
#include "engine/comparison_result.h"
#include "engine/constants.h"
#include "engine/target_columns.h"
#include "os/clock.h"
#include "report/comparison_report.h"
#include "xlsx/model/file_path.h"
#include "xlsx/read/reader.h"
#include "xlsx/write/writer.h"

namespace rowlark {

namespace {

constexpr const char* nothing_compared = "no pair could be compared";
constexpr const char* limit_failure = "比較結果がレポートに収まりませんでした";

// A workbook, or why it cannot be read, whatever the reason; the caller logs it.
struct loaded {
  std::unique_ptr<workbook> wb;
  std::string reason;
};

loaded try_load(const std::string& path, const workbook_loader& load, std::uint64_t max_cells) {
  try {
    return {load(path, max_cells), {}};
  } catch (const std::bad_alloc&) {
    // Our reader names the part it was reading; a loader of the caller's may not.
    return {nullptr, "not enough memory to read the workbook"};
  } catch (const std::exception& e) {
    return {nullptr, e.what()};
  }
}

std::unique_ptr<workbook> read_source(const std::string& path, std::uint64_t max_cells,
                                      executor& threads) {
  return read_xlsx(path_from_utf8(path), read_limits{.max_cells = max_cells, .threads = &threads});
}

comparison_outcome failure(failure_kind why, run_step step, std::string file, std::string reason) {
  comparison_outcome out;
  out.kind = outcome_kind::failed;
  out.failure = why;
  out.failed_step = step;
  out.failed_file = std::move(file);
  out.reason = std::move(reason);
  return out;
}

// "pair 1 (Data/Data)": the pair as the batch tool numbers it, its names cut to what a line shows.
std::string pair_named(int key, const sheet_pair& p) {
  return "pair " + std::to_string(key + 1) + " (" + shortened(p.left_sheet, 200) + "/" +
         shortened(p.right_sheet, 200) + ")";
}

// A step that ran out of memory, told as "not enough memory to {what} while {step}". What the step
// held is freed by the time this runs, so these few strings can be had.
comparison_outcome out_of_memory(run_step step, std::string file, const std::string& what,
                                 const std::string& doing) {
  std::string reason = "not enough memory to " + what + " while " + doing;
  dlog("e, " + reason);
  return failure(failure_kind::out_of_memory, step, std::move(file), reason);
}

class run {
 public:
  run(const comparison_request& request, table_names& names)
      : req_(request), names_(names), threads_(request.threads) {}

  comparison_outcome go();

 private:
  void tell(run_step step, int pair, double fraction) const {
    if (req_.on_progress)
      req_.on_progress({step, pair, static_cast<int>(req_.pairs.size()), fraction});
  }
  void check_cancel() const {
    if (req_.cancel.stop_requested()) throw run_cancelled();
  }
  std::optional<comparison_outcome> read_sources();
  void align_pair(int key, const pair_request& p, comparison_outcome& out);
  comparison_outcome save(comparison_outcome out);

  // A pair being compared: its detail sheet's rows are made from it while the report is written.
  struct compared {
    detail_sheet_input in;
    aligned_pair rows;
  };

  const comparison_request& req_;
  table_names& names_;
  executor threads_;  // before what its tasks use, so that it ends after it
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::unique_ptr<comparison_report> report_;
  std::unique_ptr<workbook> left_, right_;
  std::vector<std::unique_ptr<compared>> compared_;
};

// Reading is most of a run and the two files are independent: R is read beside L. Failures are
// told in the same order as if they were read one after the other.
std::optional<comparison_outcome> run::read_sources() {
  const workbook_loader load =
      req_.load ? req_.load : [this](const std::string& path, std::uint64_t max_cells) {
        return read_source(path, max_cells, threads_);
      };
  tell(run_step::reading_left, 0, 0.0);
  const std::uint64_t max_cells = req_.limits.source_cells;
  loaded l, r;
  // L on this thread, which tells the progress; R on another, when the budget has one.
  threads_.for_each(2, [&](std::size_t side) {
    if (side == 1) {
      r = try_load(req_.right_path, load, max_cells);
      return;
    }
    l = try_load(req_.left_path, load, max_cells);
    if (l.wb) tell(run_step::reading_right, 0, 1.0);  // L is in: what the caller waits for is R
  });
  if (!l.wb) {
    log_unreadable(req_.left_path, l.reason);
    return failure(failure_kind::unreadable_source, run_step::reading_left, req_.left_path,
                   l.reason);
  }
  if (!r.wb) {
    log_unreadable(req_.right_path, r.reason);
    return failure(failure_kind::unreadable_source, run_step::reading_right, req_.right_path,
                   r.reason);
  }
  left_ = std::move(l.wb);
  right_ = std::move(r.wb);
  return std::nullopt;
}

// Aligns one pair and builds its detail sheet but for the rows, and its table line; a pair whose
// sheet is missing is only noted.
void run::align_pair(int key, const pair_request& p, comparison_outcome& out) {
  const sheet_pair& pair = p.pair;
  const worksheet* ws1 = left_->find_sheet(pair.left_sheet);
  if (ws1) dlog("-, " + pair.left_sheet + ", find ok");
  const worksheet* ws2 = right_->find_sheet(pair.right_sheet);
  if (ws2) dlog("-, " + pair.right_sheet + ", find ok");
  if (!ws1 || !ws2) {
    // The fixed record says that a sheet is missing; the next says which.
    dlog("e: 指定されたシートが存在しませんでした");
    if (!ws1) dlog("e, no sheet \"" + pair.left_sheet + "\" in " + req_.left_path);
    if (!ws2) dlog("e, no sheet \"" + pair.right_sheet + "\" in " + req_.right_path);
    out.skipped.push_back({.key = key, .pair = pair, .left_missing = !ws1, .right_missing = !ws2});
    return;
  }
  if (!p.columns.parsed) {
    dlog("e, invalid target columns string, " + pair.target_columns);
    dlog("e, " + p.columns.error);
    out.unparsed.push_back(key);
  }
  char title[16];
  std::snprintf(title, sizeof title, "sh%02d", key);
  const int place = static_cast<int>(out.compared.size() + out.skipped.size()) + 1;
  tell(run_step::comparing, place, 0.0);  // aligning: its rows are made as the report is written
  auto a = std::make_unique<compared>();
  a->in = {.left = ws1,
           .right = ws2,
           .left_path = req_.left_path,
           .right_path = req_.right_path,
           .left_name = pair.left_sheet,
           .right_name = pair.right_sheet,
           .threshold = pair.threshold.value(),
           .columns = p.columns,
           .max_cells = req_.limits.report_cells,
           .separator = req_.separator,
           .on_rows = {},
           .cancel = req_.cancel,
           .threads = &threads_};
  a->in.on_rows = [this, place](std::size_t done, std::size_t total) {
    tell(run_step::comparing, place, total ? static_cast<double>(done) / total : 1.0);
  };
  check_detail_size(a->in);
  a->rows = align_sheets(ws1, ws2, a->in.threshold, p.columns, &threads_);
  report_->add_pair(title, pair, a->rows, a->in, names_);
  out.compared.push_back({.key = key,
                          .detail_sheet = title,
                          .pair = pair,
                          .counts = report_->counts(compared_.size())});
  compared_.push_back(std::move(a));
}

comparison_outcome run::save(comparison_outcome out) {
  check_cancel();
  // Once every detail row is made: the flags the outcome tells.
  const auto settled = [&] {
    for (std::size_t k = 0; k < compared_.size(); ++k) out.compared[k].counts = report_->counts(k);
    tell(run_step::writing, 0, 0.0);
  };
  // Told before the save, so that a save that fails reads as this record and then the failure.
  dlog("-, " + req_.report_path + " に保存しました");
  try {
    out.report_path = report_->save(
        req_.report_path, req_.report_path_first_free,
        [&] { return !req_.cancel.stop_requested(); }, threads_, settled);
  } catch (const write_stopped&) {
    throw run_cancelled();
  } catch (const std::bad_alloc&) {
    // The detail rows are made as they are written, so this step aligns rows too.
    return out_of_memory(run_step::writing, req_.report_path, "finish the comparison",
                         "writing the report");
  } catch (const std::exception& e) {
    dlog("e, 指定されたファイル（" + req_.report_path + "）に保存できませんでした");
    dlog(std::string("e, ") + e.what());
    return failure(failure_kind::unwritable_report, run_step::writing, req_.report_path, e.what());
  }
  // A default name taken meanwhile by another run gave way to the next free one: the log names
  // the file that holds the report.
  if (out.report_path != req_.report_path) dlog("-, " + out.report_path + " に保存しました");
  tell(run_step::writing, 0, 1.0);
  out.kind = outcome_kind::saved;
  return out;
}

comparison_outcome run::go() {
  dlog("-, " + req_.left_path + ", " + req_.right_path);
  report_ =
      std::make_unique<comparison_report>(req_.left_path, req_.right_path, req_.separator, start_);
  if (auto failed = read_sources()) return *failed;

  comparison_outcome out;
  std::size_t k = 0;
  try {
    for (; k < req_.pairs.size(); ++k) {
      check_cancel();
      align_pair(static_cast<int>(k), req_.pairs[k], out);
    }
  } catch (const report_limit_error& e) {
    dlog(std::string("e, ") + limit_failure + "（" + e.what() + "）");
    comparison_outcome failed =
        failure(failure_kind::report_too_large, run_step::comparing, "", e.what());
    failed.failed_pair = static_cast<int>(k);
    return failed;
  } catch (const std::bad_alloc&) {
    return out_of_memory(run_step::comparing, "",
                         "compare " + pair_named(static_cast<int>(k), req_.pairs[k].pair),
                         "aligning rows");
  }
  if (!req_.save_when_no_pair_compared && out.compared.empty()) {
    dlog("e, " + std::string(nothing_compared));
    comparison_outcome failed =
        failure(failure_kind::nothing_compared, run_step::comparing, "", nothing_compared);
    failed.compared = std::move(out.compared);
    failed.skipped = std::move(out.skipped);
    failed.unparsed = std::move(out.unparsed);
    return failed;
  }
  report_->finish(names_);  // the figures and the time are settled as the report is saved
  return save(std::move(out));
}

}  // namespace

void log_unreadable(const std::string& path, const std::string& reason) {
  dlog("e, 指定されたファイル（" + path + "）が開けませんでした");
  dlog("e, " + reason);
}

pair_request prepare_pair(const sheet_pair& pair) {
  return {pair, select_columns(pair.target_columns)};
}

comparison_outcome compare_workbooks(const comparison_request& request, table_names& names) {
  try {
    return run(request, names).go();
  } catch (const run_cancelled&) {
    dlog("-, comparison cancelled");
    comparison_outcome out;
    out.kind = outcome_kind::cancelled;
    return out;
  } catch (const std::bad_alloc&) {
    // Outside the guarded steps: the summary's head and foot, the run's own setup.
    return out_of_memory(run_step::comparing, "", "compare the two workbooks",
                         "preparing the report");
  }
}

std::string default_report_name(std::time_t now) {
  std::tm tm = os::local_time(now);
  char buf[32];
  std::strftime(buf, sizeof buf, "%y%m%d%H%M%S", &tm);
  return std::string(buf) + "_" + toolname + "_result.xlsx";
}

}  // namespace rowlark

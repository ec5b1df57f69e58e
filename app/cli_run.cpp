/*
 * Settles which sheets to compare, runs the comparison and turns its outcome into run_facts or a
 * run_error. choose_sources comes first; when it has to read both workbooks to match titles, it
 * passes them on inside a loader, so that compare() need not read them again. compare() builds the
 * request, and the position of a pair in it is the key by which the outcome refers back to that
 * pair. Troubles with single pairs travel in the facts and decide the exit status, while a run
 * that saved nothing ends in an exception.
 */
#include "cli_run.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "diag/dlog.h"
#include "engine/constants.h"
#include "engine/target_columns.h"
#include "os/console.h"
#include "os/files.h"
#include "run/comparison_run.h"
#include "xlsx/model/file_path.h"
#include "xlsx/read/reader.h"

namespace rowlark::cli {

namespace {

std::vector<std::string> titles_missing_from(const workbook& from, const workbook& in) {
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < from.sheet_count(); ++i)
    if (!in.find_sheet(from.sheet(i).title())) missing.push_back(from.sheet(i).title());
  return missing;
}

// Hands the workbooks read for pairing to the run, each once; the run reads L and R at the same
// time, so under a lock.
workbook_loader handing_out(const options& o, std::unique_ptr<workbook> l,
                            std::unique_ptr<workbook> r) {
  struct preloaded {
    std::mutex handing_out;
    std::unique_ptr<workbook> l, r;
    std::string lpath, rpath;
  };
  // Shared because the lambda must stay copyable, which it would not be if it held the unique_ptrs
  // itself. Its copies then see the same workbooks and the same lock.
  auto held = std::make_shared<preloaded>();
  held->l = std::move(l);
  held->r = std::move(r);
  held->lpath = o.left;
  held->rpath = o.right;
  return [held](const std::string& path, std::uint64_t max_cells) -> std::unique_ptr<workbook> {
    {
      std::lock_guard lock(held->handing_out);
      // Moving out leaves null, so a later request for the same path falls through to the other
      // workbook or to a fresh read. When L and R are the same path, the first call gets `l` and
      // the second `r`. The lock's block ends before the read below, so a slow read does not hold
      // up the other side.
      if (held->l && path == held->lpath) return std::move(held->l);
      if (held->r && path == held->rpath) return std::move(held->r);
    }
    // Not a workbook read for pairing: read on this thread alone, which the run counts already.
    executor alone(1);
    return read_xlsx(path_from_utf8(path), read_limits{.max_cells = max_cells, .threads = &alone});
  };
}

std::string quoted(const std::string& name) {
  return "\"" + name + "\"";
}

// With both sheets missing the text reads: no sheet "A" in L.xlsx and no sheet "B" in R.xlsx.
std::string missing_sheets_text(const skipped_pair& s, const run_facts& f) {
  std::string text;
  if (s.left_missing) text = "no sheet " + quoted(s.pair.left_sheet) + " in " + f.left;
  if (s.left_missing && s.right_missing) text += " and ";
  if (s.right_missing) text += "no sheet " + quoted(s.pair.right_sheet) + " in " + f.right;
  return text;
}

std::string pair_name(int key, const sheet_pair& p) {
  // Keys count from 0 and people from 1: key 1 is shown as "pair 2".
  return "pair " + std::to_string(key + 1) + " (" + pair_text(p) + ")";
}

// The run logs each such pair, and why, as it reaches it.
std::vector<pair_trouble> troubles_of(const comparison_outcome& out,
                                      const std::vector<pair_request>& pairs, const run_facts& f) {
  std::vector<pair_trouble> troubles;
  for (const skipped_pair& s : out.skipped)
    troubles.push_back({.key = s.key,
                        .pair = s.pair,
                        .what = pair_trouble::kind::missing_sheet,
                        .message = pair_name(s.key, s.pair) + ": " + missing_sheets_text(s, f)});
  for (int key : out.unparsed) {
    const pair_request& p = pairs.at(static_cast<std::size_t>(key));
    troubles.push_back({.key = key,
                        .pair = p.pair,
                        .what = pair_trouble::kind::target_columns,
                        .message = pair_name(key, p.pair) + ": target columns " +
                                   quoted(p.pair.target_columns) + ": " + p.columns.error +
                                   "; compared over every column"});
  }
  // Skipped and unparsed pairs were appended as two separate groups; sorting by key brings them
  // back into the order of the request.
  std::sort(troubles.begin(), troubles.end(),
            [](const pair_trouble& a, const pair_trouble& b) { return a.key < b.key; });
  return troubles;
}

// The outcome of a run that saved nothing, as one line naming the file or the pair at fault.
std::string failure_text(const comparison_outcome& out, const std::vector<pair_request>& pairs) {
  // Goes from the most specific cause to the least: a cancelled run, then a pair, then a file,
  // then the bare reason. A negative failed_pair names no pair.
  if (out.kind == outcome_kind::cancelled) return "the comparison was cancelled";
  if (out.failed_pair >= 0 && static_cast<std::size_t>(out.failed_pair) < pairs.size())
    return pair_name(out.failed_pair, pairs[static_cast<std::size_t>(out.failed_pair)].pair) +
           ": " + out.reason;
  if (out.failed_file.empty()) return out.reason;
  return with_file(out.failed_file, out.reason);
}

}  // namespace

std::unique_ptr<workbook> read_source(const std::string& path, std::uint64_t max_cells,
                                      executor& threads, const workbook_loader& load) {
  try {
    // A loader that is set replaces the reader, and `threads` then goes unused. Either way a
    // std::exception ends as a run_error that names the file.
    if (load) return load(path, max_cells);
    return read_xlsx(path_from_utf8(path),
                     read_limits{.max_cells = max_cells, .threads = &threads});
  } catch (const std::exception& e) {
    log_unreadable(path, e.what());
    throw run_error(with_file(path, e.what()));
  }
}

std::string with_file(const std::string& path, const std::string& reason) {
  // "cannot open a.xlsx" is returned as it is for the path a.xlsx, while "not a workbook" becomes
  // "a.xlsx: not a workbook".
  if (reason.find(path) != std::string::npos) return reason;
  return path + ": " + reason;
}

sources choose_sources(const options& o) {
  sources src;
  if (!o.pairs.empty()) {
    // Pairs given by name are not checked against the workbooks here. `load` and `unmatched` stay
    // empty, so the run does the reading and no sheet is listed as unmatched.
    src.pairs = o.pairs;
    return src;
  }
  // The run's budget, for reads that end before the run starts.
  executor threads(o.threads);
  std::unique_ptr<workbook> l = read_source(o.left, o.limits.source_cells, threads);
  std::unique_ptr<workbook> r = read_source(o.right, o.limits.source_cells, threads);
  for (std::size_t i = 0; i < l->sheet_count(); ++i) {
    const std::string& title = l->sheet(i).title();
    if (!r->find_sheet(title)) continue;
    // Reached only for a sheet that has a match, so exactly max_pairs matches bring no notice; the
    // next one does, and ends the search.
    if (src.pairs.size() == static_cast<std::size_t>(max_pairs)) {
      os::write_text(os::stream::err, "rowlark-cli: only the first " + std::to_string(max_pairs) +
                                          " pairs of sheets with the same title are compared\n");
      break;
    }
    src.pairs.push_back({.left_sheet = title,
                         .right_sheet = title,
                         .threshold = similarity_threshold(),
                         .target_columns = ""});
  }
  if (src.pairs.empty()) {
    std::string text = "no sheet of " + o.left + " has the title of a sheet of " + o.right +
                       "; name the pairs with -p";
    dlog("e, " + text);
    throw run_error(text);
  }
  // Must come before the next line, which moves both workbooks away and leaves `l` and `r` null.
  src.unmatched = {titles_missing_from(*l, *r), titles_missing_from(*r, *l)};
  src.load = handing_out(o, std::move(l), std::move(r));
  return src;
}

run_facts compare(const options& o, sources src, const std::string& report, bool first_free,
                  progress_line& line) {
  comparison_request request;
  request.report_path = report;
  request.report_path_first_free = first_free;
  request.left_path = o.left;
  request.right_path = o.right;
  for (const sheet_pair& p : src.pairs) request.pairs.push_back(prepare_pair(p));
  request.load = std::move(src.load);
  request.limits = o.limits;
  request.threads = o.threads;
  // Holds `line` by reference, which is sound because the request is local and the caller's line
  // outlives it.
  request.on_progress = [&line](const progress& p) { line.show(p); };
  request.save_when_no_pair_compared = false;
  table_names names;
  comparison_outcome out = compare_workbooks(request, names);
  // Clears the progress before anything else is printed, on the paths that throw below as well.
  line.erase();
  run_facts f{o.left, o.right, out.report_path, out.compared, {}, std::move(src.unmatched)};
  // Filled in after `f` is built, because the messages take the names of the workbooks from it.
  f.troubles = troubles_of(out, request.pairs, f);
  if (out.saved()) return f;
  // Not saved although a pair was compared, or although none was skipped: the cause lies in the
  // run itself, and failure_text words it. What remains is a run with skipped pairs and nothing
  // compared.
  if (!out.compared.empty() || out.skipped.empty())
    throw run_error(failure_text(out, request.pairs));
  // The facts are not returned on this path, so the message of each pair travels in the exception,
  // to be told before its own text.
  std::vector<std::string> told;
  for (const pair_trouble& t : f.troubles) told.push_back(t.message);
  std::error_code ec;
  // Looks only for a report named with -o; without one, the message says nothing about the path.
  const bool kept = !o.output.empty() &&
                    os::look_at(path_from_utf8(report), true, ec).kind != os::entry_kind::missing;
  throw run_error(out.reason + "; no report was written" +
                      (kept ? ", and " + report + " is left as it was" : ""),
                  std::move(told));
}

int run_facts::exit_status() const {
  // Tested first, so a missing sheet in one pair gives 2 even when another pair has flagged rows.
  // Unmatched sheets are not consulted and do not change the status.
  if (!troubles.empty()) return 2;
  for (const pair_result& p : compared)
    if (p.counts.flagged > 0) return 1;
  return 0;
}

}  // namespace rowlark::cli

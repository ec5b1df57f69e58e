/*
 * Assembles the report workbook, with the summary as sheet 0 and a detail sheet per pair, and
 * saves it with the detail rows streamed. Flag counts are complete only once those rows are made,
 * so save() enters them in the summary through a callback that runs before the other sheets are
 * written.
 */
#include "report/comparison_report.h"

#include "engine/constants.h"
#include "xlsx/model/file_path.h"
#include "xlsx/write/writer.h"

namespace rowlark {

comparison_report::comparison_report(const std::string& left_path, const std::string& right_path,
                                     char separator, std::chrono::steady_clock::time_point start)
    : book_(workbook::create()),
      summary_(book_->sheet(0), left_path, right_path, separator),
      start_(start) {}

void comparison_report::add_pair(const std::string& title, const sheet_pair& pair,
                                 const aligned_pair& aligned, const detail_sheet_input& in,
                                 table_names& names) {
  // Read before the sheet is added, so it is the new sheet's index: 1 for the first pair.
  detail d{.sheet = book_->sheet_count(), .line = 0, .title = title, .rows = nullptr};
  worksheet& tws = book_->add_sheet(title);
  // Its size checks can throw, so it comes before the summary line; a refused pair gets none.
  d.rows = std::make_unique<detail_rows>(tws, aligned, in, names);
  d.line = summary_.add_line(title, pair);
  details_.push_back(std::move(d));
}

pair_counts comparison_report::counts(std::size_t place) const {
  return details_[place].rows->counts();
}

void comparison_report::finish(table_names& names) {
  summary_.finish(names);
  book_->creator = toolname;
  book_->active_sheet = 0;
}

std::string comparison_report::save(const std::string& path, bool first_free,
                                    const std::function<bool()>& keep_going, executor& threads,
                                    const std::function<void()>& settled) {
  streamed_save streaming;
  // Borrowed pointers: details_ keeps the rows alive during the save.
  for (const detail& d : details_) streaming.streams.emplace_back(d.sheet, d.rows.get());
  streaming.before_other_sheets = [&] {
    for (const detail& d : details_)
      summary_.set_flagged(d.line, d.title, d.rows->counts().flagged);
    // Covers the run up to here, without the writing of the summary.
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start_;
    summary_.set_time(took.count());
    if (settled) settled();
  };
  streaming.keep_going = keep_going;
  streaming.threads = &threads;
  streaming.first_free_name = first_free;
  return path_to_utf8(write_xlsx(*book_, path_from_utf8(path), streaming));
}

}  // namespace rowlark

// What the status line says, in the window's language. Every text fits the line: the parts that
// come from outside (a reader's reason, a path) are shortened to the room they have.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/comparison_request.h"
#include "engine/progress.h"

namespace rowlark::status {

// The room on the status line, in character cells (see display_width.h), the progress bar and
// the Cancel button left out.
inline constexpr int line_width = 60;

// `s` when it fits in `width` cells; otherwise its head, " … " and its tail, each as long as
// half the room allows: a reason's start and its end (a file name, the system's error text) both
// stay.
std::string shorten_middle(std::string_view s, int width);
// `path` when it fits in `width` cells; otherwise "…" and as much of its tail (the file name
// first) as fits.
std::string shorten_path(std::string_view path, int width);

// A text that carries a reason from outside: the line shows `shown`, the reason shortened to
// the room it leaves; `whole` is the text with all of the reason, for the line's tooltip.
struct line_text {
  std::string shown;
  std::string whole;
};

std::string ready();
// side: "L" or "R".
std::string sheets_found(std::string_view side, std::size_t sheets);
line_text unreadable(std::string_view side, std::string_view reason);
// Both sides' workbooks read at once (a drop of two files, the command line).
std::string both_sheets_found(std::size_t left_sheets, std::size_t right_sheets);
// Files the command line named beyond the two that L and R took.
std::string files_left_out(std::size_t files);
std::string drop_refused();
std::string file_kept_for_pairs(std::string_view side);
std::string files_kept_for_pairs();

std::string choose_both_sheets();
std::string pair_limit_reached();
std::string pairs_listed(std::size_t pairs);

std::string choose_both_files();
std::string add_a_pair();
std::string no_report_chosen();
// The chosen report is the workbook of `side`, `input` (another spelling or a link to it).
std::string report_is_input(std::string_view side, std::string_view report, std::string_view input);

std::string running(const progress& p);
// The bar: the whole comparison over its pairs, the save by its parts once one is written;
// none (a busy bar) while reading.
std::optional<double> bar(const progress& p);
std::string cancelling();
std::string cancelled();

// A saved report: the text before the report's link.
std::string saved(const comparison_outcome& out);
line_text failed(const comparison_outcome& out);
// A failed run as the job's message box and the log tell it, by its kind: "e: 指定されたファイルを
// 開けませんでした", or the run's own reason where it has no fixed text.
std::string failure_record(const comparison_outcome& out);
line_text run_error(std::string_view what);
std::string report_not_opened();

}  // namespace rowlark::status

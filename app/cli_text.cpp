#include "cli_text.h"

#include <cstdio>
#include <memory>

#include "diag/dlog.h"
#include "engine/comparison_result.h"
#include "os/console.h"
#include "run/comparison_run.h"
#include "xlsx/model/cell_ref.h"

namespace rowlark::cli {

namespace {

// A cell's text on one line: its line breaks as "\n".
std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : c == '\r' ? "\\r" : std::string(1, c);
  return out;
}

// The lines of one flagged row; none for a row that is not.
std::string row_lines(const std::string& sheet, const aligned_pair& pair, output_row row) {
  const row_difference d = differences(pair, row);
  if (!d.flagged) return {};
  const std::string label = sheet + " " + (row.left ? "L" + std::to_string(row.left) : "-") + "/" +
                            (row.right ? "R" + std::to_string(row.right) : "-");
  if (!row.right) return label + " left only\n";
  if (!row.left) return label + " right only\n";
  std::string lines;
  for (const cell_change& c : d.changes)
    if (pair.difference.contains(c.column))
      lines += label + " " + column_letters(c.column) + ": " + one_line(*c.left) + " => " +
               one_line(*c.right) + "\n";
  return lines.empty() ? label + " changed\n" : lines;  // the joined texts alone differ
}

void print_error(const std::string& text) {
  dlog("e, " + text);
  os::write_text(os::stream::err, "rowlark-cli: " + text + "\n");
}

// The flagged rows' lines of one pair, written a few pages at a time; false when stdout is lost.
bool print_pair(const std::string& sheet, const aligned_pair& pair, bool& flagged) {
  std::string out;
  for (const output_row& row : pair.rows) {
    out += row_lines(sheet, pair, row);
    if (out.size() < (1 << 16)) continue;
    flagged = true;
    if (os::write_text(os::stream::out, out)) return false;
    out.clear();
  }
  if (!out.empty()) flagged = true;
  return !os::write_text(os::stream::out, out);
}

}  // namespace

int print_differences(const options& o, const sources& src) {
  executor threads(o.threads);
  const std::unique_ptr<workbook> left =
      read_source(o.left, o.limits.source_cells, threads, src.load);
  const std::unique_ptr<workbook> right =
      read_source(o.right, o.limits.source_cells, threads, src.load);
  bool trouble = false, flagged = false;
  for (std::size_t key = 0; key < src.pairs.size(); ++key) {
    const pair_request p = prepare_pair(src.pairs[key]);
    const std::string name = "pair " + std::to_string(key + 1) + " (" + pair_text(p.pair) + ")";
    const worksheet* ws1 = left->find_sheet(p.pair.left_sheet);
    const worksheet* ws2 = right->find_sheet(p.pair.right_sheet);
    if (!ws1 || !ws2) {
      print_error(name + ": no sheet \"" + (ws1 ? p.pair.right_sheet : p.pair.left_sheet) +
                  "\" in " + (ws1 ? o.right : o.left));
      trouble = true;
      continue;
    }
    if (!p.columns.parsed) {
      print_error(name + ": target columns \"" + p.pair.target_columns + "\": " + p.columns.error +
                  "; compared over every column");
      trouble = true;
    }
    char sheet[16];
    std::snprintf(sheet, sizeof sheet, "sh%02d", static_cast<int>(key));
    const aligned_pair pair = align_sheets(ws1, ws2, p.pair.threshold.value(), p.columns, &threads);
    if (!print_pair(sheet, pair, flagged)) {
      print_error("cannot write to stdout");
      return 2;
    }
  }
  return trouble ? 2 : flagged ? 1 : 0;
}

}  // namespace rowlark::cli

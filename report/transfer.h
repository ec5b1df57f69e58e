// Moving cells from the two source sheets into a detail sheet: copies with their formatting,
// joined texts over the difference columns, and the merged row with highlighted changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/comparison_result.h"
#include "xlsx/model/workbook.h"

namespace rowlark {

// Longest text a report cell holds, in UTF-16 code units as the workbook format counts them.
inline constexpr std::size_t cell_text_limit = 32767;

// The text cut to what a cell can hold, at a code point boundary.
std::string fit_cell_text(std::string text);

// Ids of styles in the report's style table, remembered so that copying millions of cells
// hashes each distinct style only once. One cache serves one report workbook.
class style_cache {
 public:
  explicit style_cache(workbook& report) : report_(&report) {}

  // A copy of `source`'s style `id` (its font, border, fill, number format, protection and
  // alignment) over the report style `base` (whose named style stays); `shrink` replaces the
  // alignment with shrink-to-fit alone, `highlight` sets the change fill and the change font.
  std::uint32_t copied(const workbook& source, std::uint32_t id, std::uint32_t base, bool shrink,
                       bool highlight);

  // The report style `base` changed by `edit`; `tag` tells one kind of edit from another.
  template <class Edit>
  std::uint32_t derived(std::uint32_t base, std::uint32_t tag, Edit&& edit) {
    std::uint64_t key = (static_cast<std::uint64_t>(tag) << 32) | base;
    auto it = derived_.find(key);
    if (it != derived_.end()) return it->second;
    cell_style s = report_->styles.get(base);
    edit(s);
    std::uint32_t id = report_->styles.intern(s);
    derived_.emplace(key, id);
    return id;
  }

  workbook& report() const { return *report_; }

 private:
  struct per_source {
    const workbook* wb;
    std::vector<std::uint32_t> ids[4];  // by shrink + 2 * highlight; 0 means "not yet"
  };
  workbook* report_;
  std::vector<per_source> sources_;
  std::unordered_map<std::uint64_t, std::uint32_t> derived_;
};

// The change fill (solid light purple) and the change font (bold alone).
fill change_fill();
font change_font();

// A cell of a sheet, by 1-based row and column.
struct source_cell {
  const worksheet& sheet;
  int row, column;
};
struct target_cell {
  worksheet& sheet;
  int row, column;
};
// A source row: the sheet (absent for the missing side of a one-sided row) and the row.
struct source_row {
  const worksheet* sheet;
  int row;
};
// A row of a detail sheet, and the region of it being written: `columns` (the larger of the two
// sheets' last columns) starting at `first_column`, with a separator column just before.
struct detail_region {
  worksheet& sheet;
  int row;
  int first_column;
  int columns;
};

// Copies a source cell to a target cell: the value, or `value` instead when given (then the
// alignment becomes shrink-to-fit alone), and the source's style when it has one of its own.
// `highlight` marks the copy as a change.
void copy_cell(source_cell from, target_cell to, std::optional<std::string> value,
               style_cache& styles, bool highlight = false);

// Copies a source row (nothing when its sheet is absent) into the region, with the row number
// in the separator column just before it, and writes its joined text (as far as a cell holds it)
// into column `joined_column` of the detail row.
void copy_row(source_row from, detail_region to, int joined_column,
              const std::optional<std::string>& joined, style_cache& styles);

// Builds the merged region from an L row and an R row (either absent, not both) and their
// `changes` (in column order): unchanged copies, or change texts highlighted.
void merge_row(source_row left, source_row right, detail_region to,
               const std::vector<cell_change>& changes, style_cache& styles);

// Aligns columns A, D, E, F and G of a detail row left and top.
void align_leading_columns(worksheet& tws, int row, style_cache& styles);

}  // namespace rowlark

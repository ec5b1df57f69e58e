// Moving cells from the two source sheets into a detail sheet: copies with their formatting,
// joined texts over the difference columns, and the merged row with highlighted changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xlsx/model/workbook.h"

namespace rowlark {

// Longest text a report cell holds, in UTF-16 code units as the workbook format counts them.
inline constexpr std::size_t cell_text_limit = 32767;

// The text cut to what a cell can hold, at a code point boundary.
std::string cell_text(std::string text);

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

// Copies source cell (srow, scol) of `sws` to (trow, tcol) of `tws`: the value, or `value`
// instead when given (then the alignment becomes shrink-to-fit alone), and the source's style
// when it has one of its own. `highlight` marks the copy as a change.
void cpc(const worksheet& sws, int srow, int scol, worksheet& tws, int trow, int tcol,
         std::optional<std::string> value, style_cache& styles, bool highlight = false);

// Copies row `row` of `sws` (nothing when absent) into the region of `tws` starting at `col`,
// with the row number just before it, and writes the joined text into (ridx, cidx). Returns the
// whole joined text, which the cell may hold only in part. When keys and joined texts both take
// every column, `key` may pass the row's key (as gt built it), which saves building the text.
std::optional<std::string> cpr(const worksheet* sws, worksheet& tws, int row, int col, int cmax,
                               int ridx, int cidx, style_cache& styles,
                               const std::string* key = nullptr);

// Builds the merged region starting at `col` on row `ridx` from L row `row1` of `ws1` and R row
// `row2` of `ws2` (either absent, not both). Returns whether a cell of the difference columns
// was highlighted as changed.
bool muxr(const worksheet* ws1, const worksheet* ws2, worksheet& tws, int row1, int row2, int col,
          int cmax, int ridx, style_cache& styles);

// Aligns columns A, D, E, F and G of detail row `row` left and top.
void fxr(worksheet& tws, int row, style_cache& styles);

// Whether source column c counts for the joined texts and the flag (the difference half).
bool in_difference_columns(int c);

}  // namespace rowlark

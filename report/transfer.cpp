/*
 * Carries rows from the source sheets into a detail sheet. copy_row() and merge_row() walk the
 * columns of a region and hand them to copy_cell(), which chooses the value and asks the
 * style_cache for a matching style id in the report. The cache is the state shared between calls:
 * it maps style ids of a source workbook to ids of the report, since the two tables number their
 * styles independently.
 */
#include "report/transfer.h"

#include <algorithm>

#include "engine/constants.h"
#include "engine/text/utf8.h"
#include "engine/value_text.h"

namespace rowlark {

std::string fit_cell_text(std::string text) {
  if (text.size() <= cell_text_limit) return text;  // UTF-8 never has fewer bytes than units
  std::size_t units = 0, i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = next_code_point(text, i);
    units += c >= 0x10000 ? 2 : 1;
    if (units > cell_text_limit) {
      // Cuts before the code point that overflows, so a surrogate pair is dropped whole: after
      // 32766 units, a character needing two is left out and the text ends at 32766.
      text.resize(start);
      break;
    }
  }
  return text;
}

fill change_fill() {
  return fill::solid(rgb_color(change_colour));
}

font change_font() {
  font f;
  f.bold = true;
  return f;
}

namespace {

// named_style is left out, so `to` keeps its own.
void copy_parts(const cell_style& from, cell_style& to) {
  to.fnt = from.fnt;
  to.fil = from.fil;
  to.brd = from.brd;
  to.align = from.align;
  to.prot = from.prot;
  to.number_format = from.number_format;
}

// Has to run after copy_parts(), which would otherwise overwrite the alignment, fill and font set
// here.
void modify(cell_style& s, bool shrink, bool highlight) {
  if (shrink) {
    s.align = alignment{};
    s.align.shrink_to_fit = true;
  }
  if (highlight) {
    s.fil = change_fill();
    s.fnt = change_font();
  }
}

// Tags of style_cache::derived; the copy kinds take 0 ... 3.
constexpr std::uint32_t tag_left_top = 4;

}  // namespace

std::uint32_t style_cache::copied(const workbook& source, std::uint32_t id, std::uint32_t base,
                                  bool shrink, bool highlight) {
  // Ranges from 0 to 3 and serves both as the tag for derived() and as the index into
  // per_source::ids.
  std::uint32_t kind = (shrink ? 1 : 0) + (highlight ? 2 : 0);
  if (id == 0)  // no style of its own: only the change applies, to the report's own style
    return derived(base, kind, [&](cell_style& s) { modify(s, shrink, highlight); });
  // The report's named style of `base` survives the copy, so only base 0 is cached by id.
  if (base != 0) {
    cell_style s = report_->styles.get(base);
    copy_parts(source.styles.get(id), s);
    modify(s, shrink, highlight);
    return report_->styles.intern(s);
  }
  // Sources are told apart by address, so a source workbook must stay alive and in place as long
  // as the cache is used.
  auto it = std::find_if(sources_.begin(), sources_.end(),
                         [&](const per_source& p) { return p.wb == &source; });
  if (it == sources_.end()) it = sources_.insert(sources_.end(), per_source{&source, {}});
  auto& ids = it->ids[kind];
  // Sized to the whole style table at once, so later ids seldom make it grow.
  if (ids.size() <= id) ids.resize(std::max<std::size_t>(id + 1, source.styles.size()), 0);
  if (ids[id]) return ids[id] - 1;
  cell_style s = report_->styles.get(0);
  copy_parts(source.styles.get(id), s);
  modify(s, shrink, highlight);
  std::uint32_t got = report_->styles.intern(s);
  // Stored one higher, because 0 marks an id not yet looked up: report style 12 is kept as 13.
  ids[id] = got + 1;
  return got;
}

void copy_cell(source_cell from, target_cell to, std::optional<std::string> value,
               style_cache& styles, bool highlight) {
  const cell* sc = from.sheet.find(from.row, from.column);
  std::uint32_t sid = sc ? sc->style : 0;
  bool shrink = value.has_value();
  if (!sid && !shrink && !highlight) {  // the target keeps its style; only the value moves
    if (sc && !is_empty(sc->value))
      to.sheet.at(to.row, to.column).value = sc->value;
    else if (to.sheet.find(to.row, to.column))  // an empty copy onto nothing stores nothing
      to.sheet.at(to.row, to.column).value = cell_value{};
    return;
  }
  // The target's present style is the base, so a named style already set there survives the copy.
  cell& tc = to.sheet.at(to.row, to.column);
  tc.style = styles.copied(from.sheet.parent(), sid, tc.style, shrink, highlight);
  if (shrink)
    tc.value = fit_cell_text(std::move(*value));
  else
    tc.value = sc ? sc->value : cell_value{};
}

void copy_row(source_row from, detail_region to, int joined_column,
              const std::optional<std::string>& joined, style_cache& styles) {
  if (!from.sheet) return;
  const worksheet& sws = *from.sheet;
  to.sheet.set_value(to.row, to.first_column - 1, std::int64_t{from.row});
  to.sheet.set_value(to.row, joined_column, std::string());
  // Source column c lands at first_column - 1 + c: with first_column 14, column 1 goes to 14 and
  // the row number stands in 13.
  for (int c = 1; c <= to.columns; ++c)
    copy_cell({sws, from.row, c}, {to.sheet, to.row, to.first_column - 1 + c}, std::nullopt,
              styles);
  to.sheet.set_value(to.row, joined_column, fit_cell_text(joined ? *joined : std::string()));
}

void merge_row(source_row left, source_row right, detail_region to,
               const std::vector<cell_change>& changes, style_cache& styles) {
  // Unchanged cells come from L when it is there, otherwise from R.
  const source_row& src = left.sheet ? left : right;
  if (left.sheet) to.sheet.set_value(to.row, to.first_column - 1, std::int64_t{left.row});
  // Walks the changes in step with the columns. They have to ascend with one entry per column; an
  // entry out of order would hold `next` back and leave the changes after it unmarked.
  auto next = changes.begin();
  for (int c = 1; c <= to.columns; ++c) {
    const bool changed = next != changes.end() && next->column == c;
    // When change_text() gives no text, the source's own value is copied, still highlighted.
    copy_cell({*src.sheet, src.row, c}, {to.sheet, to.row, to.first_column - 1 + c},
              changed ? change_text(*next) : std::nullopt, styles, changed);
    if (changed) ++next;
  }
  if (right.sheet)
    to.sheet.set_value(to.row, to.first_column + to.columns, std::int64_t{right.row});
}

void align_leading_columns(worksheet& tws, int row, style_cache& styles) {
  for (int c : {1, 4, 5, 6, 7}) {
    cell& tc = tws.at(row, c);
    // derived() does not look at the edit when the key is known, so this tag must stand for this
    // one edit alone.
    tc.style = styles.derived(tc.style, tag_left_top, [](cell_style& s) {
      s.align.horizontal = "left";
      s.align.vertical = "top";
    });
  }
}

}  // namespace rowlark

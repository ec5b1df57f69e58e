/*
 * Fills the rows of a detail sheet from the source sheets. cpr copies one source row and joins its
 * texts, muxr merges two rows and marks their differences, and both pass each cell through cpc,
 * which moves the value and asks style_cache for the style. Style ids belong to one workbook's
 * table, so a source id is translated into a report id before it is stored. fxr afterwards adjusts
 * the alignment of fixed columns.
 */
#include "engine/transfer.h"

#include <algorithm>

#include "engine/shared.h"
#include "engine/utf8.h"

namespace rowlark {

std::string cell_text(std::string text) {
  if (text.size() <= cell_text_limit) return text;  // UTF-8 never has fewer bytes than units
  std::size_t units = 0, i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = next_code_point(text, i);
    units += c >= 0x10000 ? 2 : 1;
    // Cuts before the character that crosses the limit: a surrogate pair starting after 32766
    // units would end at 32768, so all of its bytes go.
    if (units > cell_text_limit) {
      text.resize(start);
      break;
    }
  }
  return text;
}

fill change_fill() {
  return fill::solid(rgb_color(ccolor));
}

font change_font() {
  font f;
  f.bold = true;
  return f;
}

namespace {

// Leaves the named style of `to` alone, which is how the report's own one survives a copy.
void copy_parts(const cell_style& from, cell_style& to) {
  to.fnt = from.fnt;
  to.fil = from.fil;
  to.brd = from.brd;
  to.align = from.align;
  to.prot = from.prot;
  to.number_format = from.number_format;
}

// Both edits replace whole parts: shrinking drops the source's other alignment settings, and
// highlighting drops its font and fill.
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

// An empty cell adds one space, so "a", empty, "b" joins to "a b". cpr pads a ready-made key by
// the same rule.
void append_value_text(std::string& out, const cell_value& v) {
  if (is_empty(v))
    out.push_back(' ');
  else if (auto* s = std::get_if<std::string>(&v))
    out += *s;
  else
    out += value_text(v);
}

}  // namespace

std::uint32_t style_cache::copied(const workbook& source, std::uint32_t id, std::uint32_t base,
                                  bool shrink, bool highlight) {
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
  // Sources are told apart by address and styles by id, so a source workbook must stay in place,
  // with its style ids unchanged, while this cache is in use.
  auto it = std::find_if(sources_.begin(), sources_.end(),
                         [&](const per_source& p) { return p.wb == &source; });
  if (it == sources_.end()) it = sources_.insert(sources_.end(), per_source{&source, {}});
  auto& ids = it->ids[kind];
  if (ids.size() <= id) ids.resize(std::max<std::size_t>(id + 1, source.styles.size()), 0);
  if (ids[id]) return ids[id] - 1;
  cell_style s = report_->styles.get(0);
  copy_parts(source.styles.get(id), s);
  modify(s, shrink, highlight);
  std::uint32_t got = report_->styles.intern(s);
  // Stored one higher, because report id 0 is a valid result and 0 already marks an empty slot.
  ids[id] = got + 1;
  return got;
}

void cpc(const worksheet& sws, int srow, int scol, worksheet& tws, int trow, int tcol,
         std::optional<std::string> value, style_cache& styles, bool highlight) {
  const cell* sc = sws.find(srow, scol);
  std::uint32_t sid = sc ? sc->style : 0;
  bool shrink = value.has_value();
  if (!sid && !shrink && !highlight) {  // the target keeps its style; only the value moves
    if (sc && !is_empty(sc->value))
      tws.at(trow, tcol).value = sc->value;
    else if (tws.find(trow, tcol))  // an empty copy onto nothing stores nothing
      tws.at(trow, tcol).value = cell_value{};
    return;
  }
  cell& tc = tws.at(trow, tcol);
  // The target's present style goes in as the base, so this must read tc.style before replacing
  // it.
  tc.style = styles.copied(sws.parent(), sid, tc.style, shrink, highlight);
  if (shrink)
    tc.value = cell_text(std::move(*value));
  else
    tc.value = sc ? sc->value : cell_value{};
}

// An empty diffstr3 selects every column; otherwise diffcols2 must be in ascending order for the
// binary search.
bool in_difference_columns(int c) {
  return diffstr3.empty() || std::binary_search(diffcols2.begin(), diffcols2.end(), long{c});
}

std::optional<std::string> cpr(const worksheet* sws, worksheet& tws, int row, int col, int cmax,
                               int ridx, int cidx, style_cache& styles, const std::string* key) {
  if (!sws) return std::nullopt;
  tws.set_value(ridx, col - 1, std::int64_t{row});
  tws.set_value(ridx, cidx, std::string());
  std::string joined;
  if (key) {  // the key covers the sheet's own columns; the rest up to cmax are empty
    joined.reserve(key->size() + static_cast<std::size_t>(cmax));
    joined = *key;
    // Each column past the sheet's last adds its one space: with cmax 5 and three columns, two are
    // appended. The max keeps a wider sheet from giving a negative count.
    joined.append(static_cast<std::size_t>(std::max(0, cmax - sws->max_col())), ' ');
  }
  for (int c = 1; c <= cmax; ++c) {
    cpc(*sws, row, c, tws, ridx, col - 1 + c, std::nullopt, styles);
    if (!key && in_difference_columns(c)) append_value_text(joined, sws->value(row, c));
  }
  // Only the cell gets the shortened text; the caller receives `joined` whole.
  tws.set_value(ridx, cidx, cell_text(joined));
  return joined;
}

namespace {

// The replacement text of one merged cell, or none when it is an unchanged copy.
std::optional<std::string> merged_text(const cell_value* l, const cell_value* r, bool& changed) {
  // Only equal values clear this. In a row present on one side alone even empty cells count as
  // changed, though they get no replacement text.
  changed = true;
  if (!l) return is_empty(*r) ? std::nullopt : std::optional(chgmk + value_text(*r));
  if (!r) return is_empty(*l) ? std::nullopt : std::optional(value_text(*l) + chgmk);
  if (values_equal(*l, *r)) {
    changed = false;
    return std::nullopt;
  }
  if (is_empty(*l)) return chgmk + value_text(*r);
  if (is_empty(*r)) return value_text(*l) + chgmk;
  return value_text(*l) + chgmk + value_text(*r);
}

}  // namespace

// Formatting comes from L when it is present, else from R. The row numbers go just outside the
// region: L's at col - 1, R's at col + cmax.
bool muxr(const worksheet* ws1, const worksheet* ws2, worksheet& tws, int row1, int row2, int col,
          int cmax, int ridx, style_cache& styles) {
  const worksheet& src = ws1 ? *ws1 : *ws2;
  int srow = ws1 ? row1 : row2;
  if (ws1) tws.set_value(ridx, col - 1, std::int64_t{row1});
  bool flagged = false;
  for (int c = 1; c <= cmax; ++c) {
    const cell_value* l = ws1 ? &ws1->value(row1, c) : nullptr;
    const cell_value* r = ws2 ? &ws2->value(row2, c) : nullptr;
    bool changed;
    auto text = merged_text(l, r, changed);
    cpc(src, srow, c, tws, ridx, col - 1 + c, std::move(text), styles, changed);
    // Highlighting applies to every column, but only the difference columns decide the returned
    // flag.
    if (changed && in_difference_columns(c)) flagged = true;
  }
  if (ws2) tws.set_value(ridx, col + cmax, std::int64_t{row2});
  return flagged;
}

// Builds on the style each cell already has, so it belongs after the copying: a later copy of a
// styled source cell would bring its own alignment. The separate tag keeps these results apart
// from the copy kinds in the shared cache.
void fxr(worksheet& tws, int row, style_cache& styles) {
  for (int c : {1, 4, 5, 6, 7}) {
    cell& tc = tws.at(row, c);
    tc.style = styles.derived(tc.style, tag_left_top, [](cell_style& s) {
      s.align.horizontal = "left";
      s.align.vertical = "top";
    });
  }
}

}  // namespace rowlark

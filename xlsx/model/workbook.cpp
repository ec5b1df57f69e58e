#include "xlsx/model/workbook.h"

#include <algorithm>

#include "xlsx/model/cell_ref.h"
#include "xlsx/model/xlsx_error.h"

namespace rowlark {

// ---- style_table

style_table::style_table() {
  chunks_.reserve(max_chunks);
  append(cell_style{});
}

const cell_style& style_table::get(std::uint32_t id) const {
  if (id >= size()) id = 0;
  return chunks_[id >> chunk_bits][id & (chunk_size - 1)];
}

// Under the lock.
std::uint32_t style_table::append(const cell_style& s) {
  std::size_t id = size_.load(std::memory_order_relaxed);
  if ((id >> chunk_bits) >= chunks_.size()) {
    if (chunks_.size() == max_chunks) throw xlsx_error("more than 67 million cell styles");
    chunks_.push_back(std::make_unique<cell_style[]>(chunk_size));
  }
  chunks_[id >> chunk_bits][id & (chunk_size - 1)] = s;
  size_.store(id + 1, std::memory_order_release);
  return static_cast<std::uint32_t>(id);
}

std::uint32_t style_table::intern(const cell_style& s) {
  std::lock_guard lock(adding_);
  if (s == get(0)) return 0;
  auto it = index_.find(s);
  if (it != index_.end()) return it->second;
  std::uint32_t id = append(s);
  index_.emplace(s, id);
  return id;
}

std::uint32_t style_table::add_raw(const cell_style& s) {
  std::lock_guard lock(adding_);
  std::uint32_t id = append(s);
  index_.emplace(s, id);  // keeps the first id of equal styles
  return id;
}

void style_table::set_default(const cell_style& s) {
  std::lock_guard lock(adding_);
  chunks_[0][0] = s;
}

// ---- worksheet

namespace {

void check_grid(int row, int col) {
  if (row < 1 || row > max_rows || col < 1 || col > max_cols)
    throw xlsx_error("cell (" + std::to_string(row) + ", " + std::to_string(col) +
                     ") lies outside the sheet grid A1:XFD1048576");
}

const cell* find_in_row(const row_data& r, int col) {
  const auto& v = r.cells;
  // Dense rows, the usual case, hold column c at index c - 1.
  if (static_cast<std::size_t>(col) <= v.size() && v[col - 1].col == col) return &v[col - 1];
  auto it =
      std::lower_bound(v.begin(), v.end(), col, [](const cell& c, int k) { return c.col < k; });
  return (it != v.end() && it->col == col) ? &*it : nullptr;
}

const cell_value empty_value{};

}  // namespace

worksheet::worksheet(workbook& parent, std::string title)
    : parent_(&parent), title_(std::move(title)) {}

const row_data* worksheet::row(int number) const {
  // Dense sheets, the usual case, hold row r at index r - 1.
  if (number >= 1 && static_cast<std::size_t>(number) <= rows_.size() &&
      rows_[number - 1].number == number)
    return &rows_[number - 1];
  auto it = std::lower_bound(rows_.begin(), rows_.end(), number,
                             [](const row_data& r, int n) { return r.number < n; });
  return it != rows_.end() && it->number == number ? &*it : nullptr;
}

// The row, created in its place when it is not there yet; rows arrive in order almost always.
row_data& worksheet::row_for_writing(int number) {
  if (rows_.empty() || rows_.back().number < number) {
    row_data& r = rows_.emplace_back();
    r.number = number;
    return r;
  }
  if (const row_data* found = row(number)) return const_cast<row_data&>(*found);
  auto it = std::lower_bound(rows_.begin(), rows_.end(), number,
                             [](const row_data& r, int n) { return r.number < n; });
  it = rows_.insert(it, row_data{});
  it->number = number;
  return *it;
}

const cell* worksheet::find(int row_number, int col) const {
  if (col < 1) return nullptr;
  const row_data* r = row(row_number);
  return r ? find_in_row(*r, col) : nullptr;
}

const cell_value& worksheet::value(int row, int col) const {
  const cell* c = find(row, col);
  return c ? c->value : empty_value;
}

std::uint32_t worksheet::style_id(int row, int col) const {
  const cell* c = find(row, col);
  return c ? c->style : 0;
}

const cell_style& worksheet::style(int row, int col) const {
  return parent_->styles.get(style_id(row, col));
}

cell& worksheet::at(int row, int col) {
  check_grid(row, col);
  row_data& r = row_for_writing(row);
  auto& v = r.cells;
  if (auto* found = const_cast<cell*>(find_in_row(r, col))) return *found;
  max_row_ = std::max(max_row_, row);
  max_col_ = std::max(max_col_, col);
  cell fresh;
  fresh.col = static_cast<std::uint16_t>(col);
  if (v.empty() || v.back().col < col) return v.emplace_back(std::move(fresh));
  auto it =
      std::lower_bound(v.begin(), v.end(), col, [](const cell& c, int k) { return c.col < k; });
  return *v.insert(it, std::move(fresh));
}

void worksheet::set_value(int row, int col, cell_value v) {
  cell& c = at(row, col);
  c.value = std::move(v);
  if (c.has_formula) {
    formulas_.erase(pos_key(row, col));
    c.has_formula = false;
  }
}

void worksheet::set_style(int row, int col, const cell_style& s) {
  at(row, col).style = parent_->styles.intern(s);
}

void worksheet::set_formula(int row, int col, std::string formula, cell_value cached) {
  cell& c = at(row, col);
  c.value = std::move(cached);
  c.has_formula = true;
  formulas_[pos_key(row, col)] = std::move(formula);
}

const std::string* worksheet::formula(int row, int col) const {
  const cell* c = find(row, col);
  if (!c || !c->has_formula) return nullptr;
  auto it = formulas_.find(pos_key(row, col));
  return it == formulas_.end() ? nullptr : &it->second;
}

void worksheet::reserve_cells(int row, std::size_t n) {
  check_grid(row, 1);
  row_for_writing(row).cells.reserve(n);
}

void worksheet::set_row_height(int row, double height) {
  check_grid(row, 1);
  row_for_writing(row).height = height;
}

void worksheet::add_row(int row, std::vector<cell> cells) {
  if (cells.empty()) return;
  check_grid(row, cells.front().col);
  check_grid(row, cells.back().col);
  auto& dst = row_for_writing(row).cells;
  if (!dst.empty()) {
    for (cell& c : cells) {
      cell& d = at(row, c.col);
      d.value = std::move(c.value);
      d.style = c.style;
    }
    return;
  }
  max_row_ = std::max(max_row_, row);
  max_col_ = std::max(max_col_, static_cast<int>(cells.back().col));
  dst = std::move(cells);
}

namespace {

// `over` laid over `under`, both ascending by col: in one place, `over`'s cell counts.
std::vector<cell> laid_over(std::vector<cell> under, std::vector<cell> over) {
  if (under.empty()) return over;
  std::vector<cell> out;
  out.reserve(under.size() + over.size());
  auto u = under.begin(), o = over.begin();
  while (u != under.end() || o != over.end()) {
    if (o == over.end() || (u != under.end() && u->col < o->col)) {
      out.push_back(std::move(*u++));
    } else {
      if (u != under.end() && u->col == o->col) ++u;
      out.push_back(std::move(*o++));
    }
  }
  return out;
}

}  // namespace

void worksheet::merge_rows(std::vector<row_data> later) {
  if (later.empty()) return;
  for (const row_data& r : later)
    if (!r.cells.empty()) check_grid(r.number, r.cells.back().col);
  std::stable_sort(later.begin(), later.end(),
                   [](const row_data& a, const row_data& b) { return a.number < b.number; });
  std::vector<row_data> merged;
  merged.reserve(rows_.size() + later.size());
  auto old = rows_.begin();
  for (auto it = later.begin(); it != later.end();) {
    const int number = it->number;
    while (old != rows_.end() && old->number < number) merged.push_back(std::move(*old++));
    row_data r;
    r.number = number;
    if (old != rows_.end() && old->number == number) r = std::move(*old++);
    for (; it != later.end() && it->number == number; ++it) {
      if (it->height) r.height = it->height;
      r.cells = laid_over(std::move(r.cells), std::move(it->cells));
    }
    if (!r.cells.empty()) {
      max_row_ = std::max(max_row_, number);
      max_col_ = std::max(max_col_, static_cast<int>(r.cells.back().col));
    }
    merged.push_back(std::move(r));
  }
  while (old != rows_.end()) merged.push_back(std::move(*old++));
  rows_ = std::move(merged);
}

void worksheet::clear_cells() {
  rows_.clear();
  formulas_.clear();
  max_row_ = max_col_ = 0;
}

// ---- columns

namespace {

const column_range* find_range(const std::vector<column_range>& cols, int col) {
  auto it = std::upper_bound(cols.begin(), cols.end(), col,
                             [](int k, const column_range& r) { return k < r.min; });
  if (it == cols.begin()) return nullptr;
  --it;
  return col <= it->max ? &*it : nullptr;
}

}  // namespace

std::optional<double> worksheet::column_width(int col) const {
  const column_range* r = find_range(cols_, col);
  return r ? r->width : std::nullopt;
}

bool worksheet::column_hidden(int col) const {
  const column_range* r = find_range(cols_, col);
  return r && r->hidden;
}

// Makes column `col` a range of its own and returns it.
column_range& worksheet::split_column(int col) {
  check_grid(1, col);
  auto it = std::upper_bound(cols_.begin(), cols_.end(), col,
                             [](int k, const column_range& r) { return k < r.min; });
  if (it != cols_.begin() && col <= std::prev(it)->max) {
    --it;
    column_range whole = *it;
    std::vector<column_range> parts;
    if (whole.min < col) parts.push_back({whole.min, col - 1, whole.width, whole.hidden});
    parts.push_back({col, col, whole.width, whole.hidden});
    if (col < whole.max) parts.push_back({col + 1, whole.max, whole.width, whole.hidden});
    std::size_t pos = static_cast<std::size_t>(it - cols_.begin());
    cols_.erase(it);
    cols_.insert(cols_.begin() + static_cast<long>(pos), parts.begin(), parts.end());
    return cols_[pos + (whole.min < col ? 1 : 0)];
  }
  return *cols_.insert(it, column_range{col, col, std::nullopt, false});
}

void worksheet::set_column_width(int col, std::optional<double> width) {
  split_column(col).width = width;
}
void worksheet::set_column_width(std::string_view letters, std::optional<double> width) {
  set_column_width(column_number(letters), width);
}
void worksheet::set_column_hidden(int col, bool hidden) {
  split_column(col).hidden = hidden;
}
void worksheet::set_column_hidden(std::string_view letters, bool hidden) {
  set_column_hidden(column_number(letters), hidden);
}

void worksheet::add_column_range(const column_range& r) {
  if (r.min < 1 || r.max < r.min || r.max > max_cols) return;
  if (cols_.empty() || cols_.back().max < r.min) {  // the usual, ordered case
    cols_.push_back(r);
    return;
  }
  // Later ranges override earlier ones: trim whatever overlaps, then insert.
  std::vector<column_range> out;
  out.reserve(cols_.size() + 2);
  bool placed = false;
  for (const column_range& old : cols_) {
    if (old.max < r.min || old.min > r.max) {
      if (!placed && old.min > r.max) {
        out.push_back(r);
        placed = true;
      }
      out.push_back(old);
      continue;
    }
    if (old.min < r.min) out.push_back({old.min, r.min - 1, old.width, old.hidden});
    if (!placed) {
      out.push_back(r);
      placed = true;
    }
    if (old.max > r.max) out.push_back({r.max + 1, old.max, old.width, old.hidden});
  }
  if (!placed) out.push_back(r);
  cols_ = std::move(out);
}

// ---- workbook

std::unique_ptr<workbook> workbook::create() {
  auto wb = std::make_unique<workbook>();
  // Excel's own Normal style, so the report's default font is the one Excel expects.
  cell_style normal;
  normal.fnt.name = "Calibri";
  normal.fnt.size = 11;
  normal.fnt.col = color::from_theme(1);
  normal.fnt.family = 2;
  normal.fnt.scheme = "minor";
  wb->styles.set_default(normal);
  wb->add_sheet("Sheet");
  wb->active_sheet = 0;
  return wb;
}

worksheet& workbook::add_sheet(std::string title) {
  sheets_.push_back(std::make_unique<worksheet>(*this, std::move(title)));
  return *sheets_.back();
}

worksheet* workbook::find_sheet(std::string_view title) const {
  for (const auto& s : sheets_)
    if (s->title() == title) return s.get();
  return nullptr;
}

}  // namespace rowlark

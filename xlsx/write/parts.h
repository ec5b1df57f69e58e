// Inside the .xlsx writer: the plan made before anything is stored (styles, strings, tables,
// relationships, all checked) and one builder per package part.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xlsx/model/workbook.h"
#include "xlsx/write/writer.h"
#include "xlsx/write/zip_writer.h"

namespace rowlark::xlsx_write {

struct options {
  // Level 1, measured on 100,000 x 65 cells when one thread deflated (bench/write_bench,
  // BM_Level): a third of level 6's time, since deflate was most of a save, for a file 40% larger
  // (59 MB against 42 MB). Levels 2 to 4 save little room for their time; 0 stores the XML as it
  // is, eight times the size.
  int deflate_level = 1;
  executor* threads = nullptr;  // the save's; none: a budget of one per core, made for it
  bool shared_strings = false;  // true: texts in a shared-strings part instead of inline
  // Called whenever a streamed part (a worksheet, the shared strings) starts being produced;
  // tests throw from it to break a save half-way.
  std::function<void(const std::string& part)> on_part;
  // Sheets whose rows come from a stream, and what goes with them (writer.h). Streamed sheets
  // are written first, then the others, then the styles; texts go inline.
  const streamed_save* streaming = nullptr;
};

struct stats {
  std::uint64_t sheet_xml_bytes = 0;  // all worksheet parts, uncompressed
};

// write_xlsx with its knobs exposed.
// Returns the name the file took.
std::filesystem::path write(const workbook& wb, const std::filesystem::path& path,
                            const options& opt, stats* out = nullptr);

// ---- values (xlsx_write_values.cpp)

// Date-like values get a date number format when their cell's own format is General.
enum class date_kind : std::uint8_t { none, datetime, date, time };
inline constexpr std::size_t date_kind_count = 4;

date_kind date_kind_of(const cell_value& v);
// The serial number of a date, date-time or time of day; false when the value lies outside what
// the workbook's date system can show (such a value is stored as its text).
bool date_serial(const cell_value& v, bool date1904, double& serial);

// ---- styles (xlsx_write_styles.cpp)

class style_sheet {
 public:
  explicit style_sheet(const style_table& styles);

  // Interns the cell format of model style `id` holding a value of kind `k`.
  std::uint32_t add_xf(std::uint32_t id, date_kind k);
  // The cell format add_xf() gave (id, k); 0 when it was never asked for.
  std::uint32_t xf(std::uint32_t id, date_kind k) const {
    const auto& m = xf_map_[static_cast<std::size_t>(k)];
    return id < m.size() && m[id] != unset ? m[id] : 0;
  }
  // Whether model style `id` leaves the number format General.
  bool general(std::uint32_t id) const {
    const std::string& code = styles_.get(id).number_format;
    return code.empty() || code == "General";
  }
  // A differential format for a conditional format.
  std::uint32_t add_dxf(const fill& f, const font& fn);

  std::size_t xf_count() const { return xfs_.items.size(); }
  std::string xml() const;

 private:
  static constexpr std::uint32_t unset = UINT32_MAX;
  struct pool {  // distinct XML fragments in order of first use
    std::vector<std::string> items;
    std::unordered_map<std::string, std::uint32_t> index;
    std::uint32_t add(std::string xml);
  };
  std::uint32_t number_format_id(const std::string& code);

  const style_table& styles_;
  std::vector<std::uint32_t> xf_map_[date_kind_count];
  pool fonts_, fills_, borders_, xfs_, dxfs_;
  std::vector<std::pair<std::uint32_t, std::string>> custom_formats_;
  std::unordered_map<std::string, std::uint32_t> format_ids_;
  std::uint32_t hyperlink_font_ = 0;
};

// ---- shared strings (xlsx_write_shared_strings.cpp)

class string_table {
 public:
  // The index of `s`, added when new; the text must outlive the table.
  std::uint32_t add(std::string_view s);
  std::size_t size() const { return texts_.size(); }
  std::uint64_t references() const { return refs_; }
  std::unique_ptr<part_source> part() const;

 private:
  std::vector<std::string_view> texts_;
  std::unordered_map<std::string_view, std::uint32_t> index_;
  std::uint64_t refs_ = 0;
};

// ---- the plan (xlsx_write_plan.cpp)

struct cell_range {
  int row1 = 0, col1 = 0, row2 = 0, col2 = 0;
};
// "A4:Y5" or "A4"; throws xlsx_error on anything else.
cell_range parse_range(std::string_view ref);
std::string range_name(const cell_range& r);

// A header cell of a table, written with the column name instead of the model's value.
struct header_cell {
  int row = 0, col = 0;
  std::string text;
};

struct table_plan {
  const table_def* def = nullptr;
  int id = 0;  // also the number of its part, xl/tables/table{id}.xml
  std::string rel_id;
  cell_range range;
  std::vector<std::string> columns;
};

struct link_plan {
  std::string ref;
  std::string rel_id;  // external target, or empty
  std::string location;
};

struct format_plan {
  const conditional_format* def = nullptr;
  std::uint32_t dxf = 0;
  std::string formula;
};

struct sheet_plan {
  const worksheet* ws = nullptr;
  row_stream* stream = nullptr;  // the rows that are not in `ws`, or none
  int number = 0;                // xl/worksheets/sheet{number}.xml
  bool active = false;
  std::vector<table_plan> tables;
  std::vector<link_plan> links;
  std::vector<std::string> link_targets;  // external hyperlinks: rId1 ... in order
  int pane_col = 0, pane_row = 0;         // columns and rows frozen
  std::vector<header_cell> headers;       // sorted by row, then column
  std::vector<format_plan> formats;
  std::vector<std::uint32_t> string_ids;  // shared-string index of each text cell, in order
};

struct write_plan {
  const workbook* wb = nullptr;
  workbook* writable = nullptr;  // when rows are streamed: their styles go in here
  const streamed_save* streaming = nullptr;
  executor* threads = nullptr;  // the save's
  std::unique_ptr<style_sheet> styles;
  std::unique_ptr<string_table> strings;  // null when texts go inline
  std::vector<sheet_plan> sheets;
  std::string created;  // W3CDTF, UTC
  std::size_t table_count = 0;
};

// Checks the whole workbook and settles every index; throws xlsx_error on what would make a
// corrupt file.
write_plan make_plan(const workbook& wb, bool shared_strings,
                     const streamed_save* streaming = nullptr);

// The rows a worksheet part holds, in order: every model row with cells or a height, and the rows
// of table header cells.
struct row_view {
  int number = 0;
  const row_data* data = nullptr;
  const header_cell* h_begin = nullptr;
  const header_cell* h_end = nullptr;
};

class row_cursor {
 public:
  explicit row_cursor(const sheet_plan& sp) : rows_(&sp.ws->rows()), headers_(&sp.headers) {}
  bool next(row_view& out) {
    if (!peek()) return false;
    out = ahead_;
    has_ahead_ = false;
    return true;
  }
  // The row next() gives next, or nullptr at the end.
  const row_view* peek() {
    if (has_ahead_) return &ahead_;
    const auto& rows = *rows_;
    const auto& headers = *headers_;
    while (r_ < rows.size() && rows[r_].cells.empty() && !rows[r_].height) ++r_;
    int model = r_ < rows.size() ? rows[r_].number : INT32_MAX;
    int header = h_ < headers.size() ? headers[h_].row : INT32_MAX;
    ahead_.number = std::min(model, header);
    if (ahead_.number == INT32_MAX) return nullptr;
    ahead_.data = model == ahead_.number ? &rows[r_++] : nullptr;
    ahead_.h_begin = headers.data() + h_;
    while (h_ < headers.size() && headers[h_].row == ahead_.number) ++h_;
    ahead_.h_end = headers.data() + h_;
    has_ahead_ = true;
    return &ahead_;
  }

 private:
  const std::vector<row_data>* rows_;
  const std::vector<header_cell>* headers_;
  std::size_t r_ = 0, h_ = 0;
  row_view ahead_;
  bool has_ahead_ = false;
};

// Walks the cells of one row in column order, header cells in place of the model's. `f` gets
// (col, model cell or nullptr, header text or nullptr).
template <class F>
void for_each_cell(const row_data* row, const header_cell* h, const header_cell* h_end, F&& f) {
  std::size_t i = 0, n = row ? row->cells.size() : 0;
  while (i < n || h != h_end) {
    int mc = i < n ? row->cells[i].col : INT32_MAX;
    int hc = h != h_end ? h->col : INT32_MAX;
    if (hc <= mc) {
      f(hc, hc == mc ? &row->cells[i++] : nullptr, &h->text);
      ++h;
    } else {
      f(mc, &row->cells[i++], nullptr);
    }
  }
}

// ---- parts

std::string content_types_xml(const write_plan& plan);  // [Content_Types].xml
std::string package_rels_xml();                         // _rels/.rels
std::string workbook_rels_xml(const write_plan& plan);  // xl/_rels/workbook.xml.rels
std::string sheet_rels_xml(const sheet_plan& sheet);    // xl/worksheets/_rels/...
std::string workbook_xml(const write_plan& plan);       // xl/workbook.xml
std::string table_xml(const table_plan& table);         // xl/tables/table{id}.xml
std::string core_xml(const write_plan& plan);           // docProps/core.xml
std::string app_xml(const write_plan& plan);            // docProps/app.xml
std::string theme_xml();                                // xl/theme/theme1.xml
std::unique_ptr<part_source> sheet_part(const write_plan& plan, const sheet_plan& sheet);

}  // namespace rowlark::xlsx_write

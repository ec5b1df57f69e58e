// Writes a pair of workbooks for the whole-run benchmark: L with ROWS data rows of COLS mixed
// columns under a header, and R made from L with 1% of the rows edited, 0.5% inserted and 0.5%
// deleted. The same arguments always give the same files.
//   gen_workbooks ROWS COLS OUTDIR     (writes OUTDIR/L.xlsx and OUTDIR/R.xlsx)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "xlsx/model/cell_ref.h"
#include "xlsx/model/workbook.h"
#include "xlsx/write/writer.h"

namespace rowlark {
namespace {

const char* const words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf",
                             "hotel", "india", "juliett", "kilo",  "lima", "mike",    "november",
                             "東京",  "大阪",  "名古屋",  "札幌",  "福岡", "仙台"};

using row = std::vector<cell_value>;

cell_value make_value(std::mt19937_64& rng, int id, int c) {
  std::uniform_int_distribution<int> pick(0, 19);
  switch (c % 6) {
    case 0:
      return std::string(words[pick(rng)]) + "-" + std::to_string(id % 997);
    case 1:
      return std::int64_t{static_cast<std::int64_t>(rng() % 100000)};
    case 2:
      return static_cast<double>(rng() % 1000000) / 100.0;
    case 3:
      return make_date(2000 + static_cast<int>(rng() % 25), 1 + static_cast<int>(rng() % 12),
                       1 + static_cast<int>(rng() % 28));
    case 4:
      return std::string(words[pick(rng)]) + " " + words[pick(rng)];
    default:
      return (rng() % 2) == 0;
  }
}

row make_row(std::mt19937_64& rng, int id, int cols) {
  row r;
  r.push_back(std::string("ID") + std::to_string(100000 + id));
  for (int c = 1; c < cols; ++c) r.push_back(make_value(rng, id, c));
  return r;
}

struct styles {
  std::uint32_t header, date, money, shaded;
};

void put(worksheet& ws, int r, const row& values, const styles& st) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    int c = static_cast<int>(i) + 1;
    cell& x = ws.at(r, c);
    x.value = values[i];
    if (i % 6 == 3) x.style = st.date;
    if (i % 6 == 2) x.style = st.money;
    if (i % 6 == 5) x.style = st.shaded;
  }
}

styles make_styles(workbook& wb) {
  cell_style h;
  h.fnt.bold = true;
  h.fil = fill::solid(rgb_color("DDEBF7"));
  cell_style d;
  d.number_format = "yyyy/mm/dd";
  cell_style m;
  m.number_format = "#,##0.00";
  cell_style s;
  s.fil = fill::solid(rgb_color("FFF2CC"));
  return {wb.styles.intern(h), wb.styles.intern(d), wb.styles.intern(m), wb.styles.intern(s)};
}

std::unique_ptr<workbook> sheet_of(const std::vector<row>& rows, int cols) {
  auto wb = workbook::create();
  worksheet& ws = wb->sheet(0);
  ws.set_title("Data");
  ws.default_column_width = 9.0;
  styles st = make_styles(*wb);
  for (int c = 1; c <= cols; ++c) {
    ws.at(1, c).value = "column " + std::to_string(c);
    ws.at(1, c).style = st.header;
    ws.set_column_width(c, c % 6 == 0 ? 16.0 : 11.0);
  }
  ws.reserve_rows(static_cast<int>(rows.size()) + 1);
  for (std::size_t i = 0; i < rows.size(); ++i) put(ws, static_cast<int>(i) + 2, rows[i], st);
  return wb;
}

void generate(int n, int cols, const std::filesystem::path& dir) {
  std::mt19937_64 rng(20240531);
  std::vector<row> left, right;
  left.reserve(n);
  for (int i = 0; i < n; ++i) left.push_back(make_row(rng, i, cols));
  int next_id = n;
  std::uniform_int_distribution<int> per_mille(0, 999), column(1, cols - 1);
  for (const row& r : left) {
    int roll = per_mille(rng);
    if (roll < 5) continue;  // deleted
    right.push_back(r);
    if (roll < 15) {  // edited: one cell gets a new value of its kind
      int c = column(rng);
      right.back()[c] = make_value(rng, -1 - c, c);
    }
    if (roll >= 995) right.push_back(make_row(rng, next_id++, cols));  // inserted
  }
  // Below its header a sheet holds 1,048,575 rows at most: a full L leaves no room for more.
  if (right.size() > static_cast<std::size_t>(max_rows - 1)) right.resize(max_rows - 1);
  write_xlsx(*sheet_of(left, cols), dir / "L.xlsx");
  write_xlsx(*sheet_of(right, cols), dir / "R.xlsx");
}

}  // namespace
}  // namespace rowlark

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: gen_workbooks ROWS COLS OUTDIR\n", stderr);
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[3]);
    rowlark::generate(std::atoi(argv[1]), std::atoi(argv[2]), argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_workbooks: %s\n", e.what());
    return 1;
  }
  return 0;
}

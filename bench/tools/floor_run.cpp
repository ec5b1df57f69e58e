// The floor of a whole run: reads both workbooks and writes a report of the same size as the
// comparison's (rows side by side as they stand, the L row copied a second time for the merged
// region, the joined texts), with no alignment and no comparison.
//   floor_run L.xlsx R.xlsx OUT.xlsx
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/allocator_tuning.h"
#include "engine/value_text.h"
#include "xlsx/model/workbook.h"
#include "xlsx/read/reader.h"
#include "xlsx/write/writer.h"

namespace rowlark {
namespace {

// Source style id -> report style id.
struct style_map {
  const workbook& from;
  workbook& to;
  std::vector<std::uint32_t> ids;
  std::uint32_t operator()(std::uint32_t id) {
    if (id == 0) return 0;
    if (ids.size() <= id) ids.resize(id + 1, 0);
    if (!ids[id]) ids[id] = to.styles.intern(from.styles.get(id)) + 1;
    return ids[id] - 1;
  }
};

// Copies row `row` of `src` into columns first ... first + cmax - 1; returns its joined text.
std::string copy_row(const worksheet& src, int row, worksheet& dst, int r, int first, int cmax,
                     style_map& styles) {
  std::string joined;
  if (row > src.max_row()) return joined;
  dst.at(r, first - 1).value = std::int64_t{row};
  for (int c = 1; c <= cmax; ++c) {
    const cell* sc = src.find(row, c);
    if (!sc) {
      joined += ' ';
      continue;
    }
    cell& tc = dst.at(r, first - 1 + c);
    tc.value = sc->value;
    tc.style = styles(sc->style);
    joined += is_empty(sc->value) ? std::string(" ") : value_text(sc->value);
  }
  return joined;
}

void floor_run(const char* lpath, const char* rpath, const char* out) {
  auto l = read_xlsx(lpath);
  auto r = read_xlsx(rpath);
  const worksheet& ls = l->sheet(0);
  const worksheet& rs = r->sheet(0);
  auto report = workbook::create();
  worksheet& ws = report->add_sheet("sh00");
  style_map lmap{*l, *report, {}}, rmap{*r, *report, {}};
  int cmax = std::max(ls.max_col(), rs.max_col());
  int rows = std::max(ls.max_row(), rs.max_row());
  ws.reserve_rows(rows + 4);
  for (int i = 1; i <= rows; ++i) {
    int t = i + 4;
    ws.set_formula(t, 1, "ROW() - 4", std::int64_t{i});
    ws.at(t, 2);
    ws.at(t, 3);
    ws.at(t, 6).value = std::string();
    ws.at(t, 8).value = std::string("1.00");
    std::string jl = copy_row(ls, i, ws, t, 15, cmax, lmap);
    std::string jr = copy_row(rs, i, ws, t, 16 + cmax, cmax, rmap);
    copy_row(ls, i, ws, t, 17 + 2 * cmax, cmax, lmap);
    ws.at(t, 2).value = std::move(jl);
    ws.at(t, 3).value = std::move(jr);
  }
  write_xlsx(*report, out);
}

}  // namespace
}  // namespace rowlark

int main(int argc, char** argv) {
  rowlark::tune_allocator();  // as the programs it stands beside
  if (argc != 4) {
    std::fputs("usage: floor_run L.xlsx R.xlsx OUT.xlsx\n", stderr);
    return 2;
  }
  try {
    rowlark::floor_run(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "floor_run: %s\n", e.what());
    return 1;
  }
  return 0;
}

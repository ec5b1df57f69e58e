// Writes one of the walk's costly sheet pairs (bench/tools/walk_shapes.h) as workbooks, for whole
// runs of rowlark-cli in bench/walk_shapes.sh. The sheet is titled "Data" on both sides.
//   gen_walk_shapes SHAPE OUTDIR     (SHAPE: a name of walk_shapes.h; writes L.xlsx, R.xlsx)
//   gen_walk_shapes --list           (the shapes' names, one a line, in the benchmark's order)
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "bench/tools/walk_shapes.h"
#include "xlsx/model/workbook.h"
#include "xlsx/write/writer.h"

namespace rowlark {
namespace {

// Dates carry a date format, so that they read back as dates and the keys of a whole run are
// those of the walk benchmark.
void write_rows(const std::vector<walk_shapes::row>& rows, const std::filesystem::path& path) {
  auto wb = workbook::create();
  worksheet& ws = wb->sheet(0);
  ws.set_title("Data");
  cell_style date;
  date.number_format = "yyyy/mm/dd";
  const std::uint32_t date_style = wb->styles.intern(date);
  ws.reserve_rows(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      cell& x = ws.at(static_cast<int>(r) + 1, static_cast<int>(c) + 1);
      x.value = rows[r][c];
      if (std::holds_alternative<date_time>(x.value)) x.style = date_style;
    }
  write_xlsx(*wb, path);
}

}  // namespace
}  // namespace rowlark

int main(int argc, char** argv) {
  using namespace rowlark;
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const auto& s : walk_shapes::shapes) std::puts(s.name);
    return 0;
  }
  const walk_shapes::shape* chosen = nullptr;
  for (const auto& s : walk_shapes::shapes)
    if (argc == 3 && std::strcmp(argv[1], s.name) == 0) chosen = &s;
  if (!chosen) {
    std::fputs("usage: gen_walk_shapes SHAPE OUTDIR, SHAPE one of gen_walk_shapes --list\n",
               stderr);
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[2];
    std::filesystem::create_directories(dir);
    const auto pair = walk_shapes::generate(*chosen);
    write_rows(pair.l, dir / "L.xlsx");
    write_rows(pair.r, dir / "R.xlsx");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_walk_shapes: %s\n", e.what());
    return 1;
  }
  return 0;
}

// The floor of a whole run: what no comparison can skip. Reads L and R at once, as the program
// does (inflating and parsing every cell), then deflates at level 1 the parts of a report the
// program wrote for them, as many bytes as it had to write, with DEFLATE_THREADS threads (0, the
// default: one per core; 1: the single-threaded floor). Prints the seconds of the two together;
// inflating the report beforehand is not counted.
//   floor_run L.xlsx R.xlsx REPORT.xlsx [DEFLATE_THREADS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/allocator_tuning.h"
#include "exec/executor.h"
#include "xlsx/read/reader.h"
#include "xlsx/read/zip_input.h"
#include "xlsx/write/block_deflater.h"

namespace rowlark {
namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

std::vector<std::string> parts_of(const char* report) {
  zip_input zip(report, report);
  std::vector<std::string> parts;
  for (const char* name : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                           "xl/worksheets/sheet3.xml", "xl/styles.xml"}) {
    if (!zip.has(name)) continue;
    zip_part_reader in = zip.open(name);
    std::string& bytes = parts.emplace_back();
    std::vector<char> buf(1 << 20);
    while (std::size_t n = in.read(buf.data(), buf.size())) bytes.append(buf.data(), n);
  }
  return parts;
}

double floor_run(const char* lpath, const char* rpath, const char* report, unsigned threads) {
  std::vector<std::string> parts = parts_of(report);
  const auto t0 = clock_type::now();
  {
    // As the run reads: both at once on one budget of one thread per core.
    executor reading;
    reading.for_each(2, [&](std::size_t side) {
      read_xlsx(side == 0 ? lpath : rpath, read_limits{.threads = &reading});
    });
  }
  const double read = seconds_since(t0);

  executor deflating(threads ? threads : default_thread_budget());
  block_deflater::settings s;
  s.threads = &deflating;
  block_deflater deflate(s);
  std::uint64_t written = 0;
  const auto t1 = clock_type::now();
  for (const std::string& part : parts) {
    deflate.begin([&](std::string_view out) { written += out.size(); });
    deflate.feed(part);
    deflate.end();
  }
  return read + seconds_since(t1);
}

}  // namespace
}  // namespace rowlark

int main(int argc, char** argv) {
  rowlark::tune_allocator();  // as the programs it stands beside
  if (argc != 4 && argc != 5) {
    std::fputs("usage: floor_run L.xlsx R.xlsx REPORT.xlsx [DEFLATE_THREADS]\n", stderr);
    return 2;
  }
  try {
    unsigned threads = argc == 5 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 0;
    std::printf("%.3f\n", rowlark::floor_run(argv[1], argv[2], argv[3], threads));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "floor_run: %s\n", e.what());
    return 1;
  }
  return 0;
}

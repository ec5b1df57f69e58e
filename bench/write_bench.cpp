// Writing a large sheet: 100,000 rows x 65 columns over twenty cell formats, with our writer
// and, when it is installed, with libxlsxwriter writing the same cells and formats.
//
//   write_bench --benchmark_filter=Rowlark     our writer at the chosen settings
//   write_bench --benchmark_filter=Level       deflate levels 0-9 and inline texts
//   write_bench --benchmark_filter=Threads     the packager on 1, 2, 4 threads and on all cores
//   write_bench --benchmark_filter=Deflate     the sheet's XML alone: one zlib stream on one
//                                              thread, the floor, against blocks of 64 KiB-1 MiB
//   write_bench --benchmark_filter=Spread      blocks against one part per thread, on one sheet
//                                              and on the same cells over eight sheets
//   write_bench --benchmark_filter=Libxlsx     libxlsxwriter
//
// Each run reports its median over the repetitions, the sheet XML rate and the peak resident
// memory the run added (VmHWM, reset before each repetition). The machine is shared: compare
// settings within one run with --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <zip.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "xlsx/model/workbook.h"
#include "xlsx/write/block_deflater.h"
#include "xlsx/write/parts.h"

#ifdef ROWLARK_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace rowlark;

constexpr int n_rows = 100000;
constexpr int n_cols = 65;
constexpr int n_styles = 20;

// ---- the cells, shared by both writers

struct style_spec {
  double size;
  bool bold;
  std::uint32_t fill_rgb;  // 0: none
  bool border;
  const char* number_format;
};

style_spec spec(int i) {
  static const std::uint32_t fills[] = {0, 0xB09EB9, 0xC0C0C0, 0xFFF2CC, 0xDDEBF7};
  static const char* formats[] = {"General", "0.00", "#,##0", "General"};
  return {9.0 + i % 4, i % 2 == 1, fills[i % 5], i >= 10, formats[(i / 5) % 4]};
}

enum class kind { text, repeated_text, number, integer, boolean };

kind kind_at(int c) {
  switch (c % 8) {
    case 0:
      return kind::text;
    case 1:
    case 4:
      return kind::repeated_text;
    case 3:
      return kind::boolean;
    case 5:
      return kind::integer;
    default:
      return kind::number;
  }
}

std::string text_at(int r, int c) {
  return kind_at(c) == kind::text ? "item " + std::to_string(r) + "-" + std::to_string(c)
                                  : "category " + std::to_string((r * 7 + c) % 500);
}
double number_at(int r, int c) {
  return (r * n_cols + c) * 0.1 + 0.25;
}
std::int64_t integer_at(int r, int c) {
  return static_cast<std::int64_t>(r) * 1000 + c;
}
int style_at(int r, int c) {
  return (r + c) % n_styles;
}

// Rows first ... first + count - 1 of the cells, as rows 1 ... count of `ws`.
void fill_rows(worksheet& ws, const std::vector<std::uint32_t>& ids, int first, int count) {
  ws.reserve_rows(count);
  for (int i = 1; i <= count; ++i) {
    int r = first + i - 1;
    for (int c = 1; c <= n_cols; ++c) {
      cell& cl = ws.at(i, c);
      switch (kind_at(c)) {
        case kind::text:
        case kind::repeated_text:
          cl.value = text_at(r, c);
          break;
        case kind::number:
          cl.value = number_at(r, c);
          break;
        case kind::integer:
          cl.value = integer_at(r, c);
          break;
        case kind::boolean:
          cl.value = (r + c) % 3 == 0;
          break;
      }
      cl.style = ids[style_at(r, c)];
    }
  }
}

// The cells on one sheet, or spread over `sheets` sheets of as many rows each.
std::unique_ptr<workbook> build_model(int sheets = 1) {
  auto w = workbook::create();
  w->creator = "rowlark";
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < n_styles; ++i) {
    style_spec p = spec(i);
    cell_style s = w->styles.get(0);
    s.fnt.size = p.size;
    s.fnt.bold = p.bold;
    if (p.fill_rgb) s.fil = fill::solid(color::from_rgb(p.fill_rgb));
    if (p.border)
      s.brd.left.style = s.brd.right.style = s.brd.top.style = s.brd.bottom.style = "thin";
    s.number_format = p.number_format;
    ids.push_back(w->styles.intern(s));
  }
  int per_sheet = n_rows / sheets;
  for (int k = 0; k < sheets; ++k) {
    worksheet& ws = k == 0 ? w->sheet(0) : w->add_sheet("Sheet" + std::to_string(k + 1));
    fill_rows(ws, ids, k * per_sheet + 1, per_sheet);
  }
  return w;
}

const workbook& model() {
  static std::unique_ptr<workbook> wb = build_model();
  return *wb;
}

// ---- measuring

std::int64_t status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size()));
  return 0;
}

// Resets VmHWM to the current RSS, so the next reading is the peak of what follows.
std::int64_t reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kb("VmRSS:");
}

fs::path out_file(const char* name) {
  return fs::temp_directory_path() / name;
}

std::uint64_t sheet_xml_size(const fs::path& file) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!z) return 0;
  zip_stat_t st;
  std::uint64_t n = zip_stat(z, "xl/worksheets/sheet1.xml", 0, &st) == 0 ? st.size : 0;
  zip_discard(z);
  return n;
}

void report(benchmark::State& state, double seconds, std::uint64_t xml_bytes, std::int64_t base_kb,
            const fs::path& file) {
  state.SetIterationTime(seconds);
  state.counters["sheet_MB"] = static_cast<double>(xml_bytes) / 1e6;
  state.counters["MB_per_s"] = static_cast<double>(xml_bytes) / 1e6 / seconds;
  state.counters["peak_MB"] = static_cast<double>(status_kb("VmHWM:") - base_kb) / 1024.0;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

void write_ours(benchmark::State& state, int level, bool shared, unsigned threads = 0) {
  const workbook& wb = model();
  fs::path file = out_file("rowlark_write_bench.xlsx");
  for (auto _ : state) {
    std::int64_t base = reset_peak();
    xlsx_write::options opt;
    opt.deflate_level = level;
    opt.shared_strings = shared;
    std::optional<executor> budget;
    if (threads) opt.threads = &budget.emplace(threads);
    xlsx_write::stats st;
    auto t0 = std::chrono::steady_clock::now();
    xlsx_write::write(wb, file, opt, &st);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    report(state, s, st.sheet_xml_bytes, base, file);
  }
  fs::remove(file);
}

void BM_Rowlark(benchmark::State& state) {
  write_ours(state, xlsx_write::options{}.deflate_level, xlsx_write::options{}.shared_strings);
}
BENCHMARK(BM_Rowlark)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1)->Repetitions(5);

// The packager's threads, 0 for one per core; run with --benchmark_enable_random_interleaving
// so that the settings share the machine's ups and downs.
void BM_Threads(benchmark::State& state) {
  xlsx_write::options d;
  write_ours(state, d.deflate_level, d.shared_strings, static_cast<unsigned>(state.range(0)));
}
BENCHMARK(BM_Threads)
    ->ArgNames({"threads"})
    ->Args({1})
    ->Args({2})
    ->Args({4})
    ->Args({0})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7);

void BM_Level(benchmark::State& state) {
  write_ours(state, static_cast<int>(state.range(0)), state.range(1) != 0);
}
BENCHMARK(BM_Level)
    ->ArgNames({"level", "sst"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0}})
    ->Args({1, 1})
    ->Args({3, 1})
    ->Args({6, 1})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);
// The slowest levels once each: a minute and more a run.
BENCHMARK(BM_Level)
    ->ArgNames({"level", "sst"})
    ->ArgsProduct({{8, 9}, {0}})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

// The model built and written, the same work libxlsxwriter does in its run below.
void BM_RowlarkBuildAndWrite(benchmark::State& state) {
  fs::path file = out_file("rowlark_write_bench.xlsx");
  for (auto _ : state) {
    std::int64_t base = reset_peak();
    auto t0 = std::chrono::steady_clock::now();
    auto w = build_model();
    xlsx_write::stats st;
    xlsx_write::write(*w, file, xlsx_write::options{}, &st);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    report(state, s, st.sheet_xml_bytes, base, file);
  }
  fs::remove(file);
}
BENCHMARK(BM_RowlarkBuildAndWrite)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

// ---- deflate alone, over the sheet's XML made once in memory

std::string run_part(part_source& src) {
  std::string all, piece;
  src.restart();
  for (bool more = true; more;) {
    piece.clear();
    more = src.next(piece);
    all += piece;
  }
  return all;
}

const std::string& sheet_xml() {
  static const std::string xml = [] {
    xlsx_write::write_plan plan = xlsx_write::make_plan(model(), false);
    return run_part(*xlsx_write::sheet_part(plan, plan.sheets[0]));
  }();
  return xml;
}

// One level-1 stream on one thread: what any single-threaded packager pays at the least.
std::uint64_t deflate_serial(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(1 << 20, '\0');
  std::uint64_t total = 0;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    rc = deflate(&z, Z_FINISH);
    total += out.size() - z.avail_out;
  }
  crc32_z(0, reinterpret_cast<const Bytef*>(in.data()), in.size());
  deflateEnd(&z);
  return total;
}

// The same bytes through block_deflater, handed over in the pieces a sheet comes in.
std::uint64_t deflate_blocks(const std::string& in, unsigned threads, std::size_t block) {
  std::optional<executor> budget;
  block_deflater d(
      {.level = 1, .threads = threads ? &budget.emplace(threads) : nullptr, .block_size = block});
  d.begin([](std::string_view) {});
  for (std::size_t at = 0; at < in.size(); at += 1 << 16)
    d.feed(std::string_view(in).substr(at, 1 << 16));
  return d.end().compressed;
}

void report_deflate(benchmark::State& state, double seconds, std::uint64_t in, std::uint64_t out,
                    std::int64_t base_kb) {
  state.SetIterationTime(seconds);
  state.counters["MB_per_s"] = static_cast<double>(in) / 1e6 / seconds;
  state.counters["out_MB"] = static_cast<double>(out) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(status_kb("VmHWM:") - base_kb) / 1024.0;
}

// threads 0: the plain zlib stream; otherwise block_deflater with that many threads (all
// cores for 99) and blocks of block_kib.
void BM_Deflate(benchmark::State& state) {
  const std::string& xml = sheet_xml();
  auto threads = static_cast<unsigned>(state.range(0));
  std::size_t block = static_cast<std::size_t>(state.range(1)) << 10;
  if (threads == 99) threads = 0;
  for (auto _ : state) {
    std::int64_t base = reset_peak();
    auto t0 = std::chrono::steady_clock::now();
    std::uint64_t out =
        state.range(0) == 0 ? deflate_serial(xml) : deflate_blocks(xml, threads, block);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    report_deflate(state, s, xml.size(), out, base);
  }
}
BENCHMARK(BM_Deflate)
    ->ArgNames({"threads", "block_kib"})
    ->Args({0, 0})
    ->ArgsProduct({{1, 2, 99}, {64, 128, 256, 512, 1024}})
    ->ArgsProduct({{4, 8}, {256}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);

// ---- blocks against one part per thread, XML made and deflated, nothing written

const workbook& spread_model(int sheets) {
  static std::unique_ptr<workbook> eight = build_model(8);
  return sheets == 1 ? model() : *eight;
}

// A part deflated piece by piece as one stream, the deflated bytes kept.
std::string deflate_stream(part_source& src) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out, piece;
  uLong crc = 0;
  src.restart();
  for (bool more = true;;) {
    piece.clear();
    if (more) more = src.next(piece);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
    z.next_in = reinterpret_cast<Bytef*>(piece.data());
    z.avail_in = static_cast<uInt>(piece.size());
    int rc;
    do {
      std::size_t had = out.size();
      out.resize(had + (1 << 16));
      z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
      z.avail_out = 1 << 16;
      rc = deflate(&z, more ? Z_NO_FLUSH : Z_FINISH);
      out.resize(out.size() - z.avail_out);
    } while (z.avail_out == 0);
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

// Each sheet made and deflated as one stream by a thread of its own, as many at once as there
// are cores; the deflated parts stay in memory until their turn, as a packager would keep them.
std::uint64_t part_per_thread(const xlsx_write::write_plan& plan) {
  std::vector<std::uint64_t> out(plan.sheets.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::thread::hardware_concurrency(); ++t)
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < plan.sheets.size();)
        out[i] = deflate_stream(*xlsx_write::sheet_part(plan, plan.sheets[i])).size();
    });
  for (std::thread& t : pool) t.join();
  std::uint64_t total = 0;
  for (std::uint64_t n : out) total += n;
  return total;
}

// The sheets made one after another here, their blocks deflated on all cores.
std::uint64_t blocks_of_parts(const xlsx_write::write_plan& plan) {
  block_deflater d({1, 0, block_deflater::settings{}.block_size});
  std::uint64_t total = 0;
  for (const xlsx_write::sheet_plan& sp : plan.sheets) {
    auto src = xlsx_write::sheet_part(plan, sp);
    d.begin([](std::string_view) {});
    std::string piece;
    src->restart();
    for (bool more = true; more;) {
      piece.clear();
      more = src->next(piece);
      d.feed(piece);
    }
    total += d.end().compressed;
  }
  return total;
}

void BM_Spread(benchmark::State& state) {
  const workbook& wb = spread_model(static_cast<int>(state.range(0)));
  bool per_part = state.range(1) != 0;
  xlsx_write::write_plan plan = xlsx_write::make_plan(wb, false);
  for (auto _ : state) {
    std::int64_t base = reset_peak();
    auto t0 = std::chrono::steady_clock::now();
    std::uint64_t out = per_part ? part_per_thread(plan) : blocks_of_parts(plan);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    report_deflate(state, s, sheet_xml().size(), out, base);
  }
}
BENCHMARK(BM_Spread)
    ->ArgNames({"sheets", "per_part"})
    ->ArgsProduct({{1, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);

#ifdef ROWLARK_HAVE_XLSXWRITER
void BM_Libxlsxwriter(benchmark::State& state) {
  fs::path file = out_file("libxlsxwriter_write_bench.xlsx");
  for (auto _ : state) {
    std::int64_t base = reset_peak();
    auto t0 = std::chrono::steady_clock::now();
    lxw_workbook* wb = workbook_new(file.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet");
    lxw_format* formats[n_styles];
    for (int i = 0; i < n_styles; ++i) {
      style_spec p = spec(i);
      lxw_format* f = workbook_add_format(wb);
      format_set_font_size(f, p.size);
      if (p.bold) format_set_bold(f);
      if (p.fill_rgb) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, p.fill_rgb);
      }
      if (p.border) format_set_border(f, LXW_BORDER_THIN);
      if (std::string(p.number_format) != "General") format_set_num_format(f, p.number_format);
      formats[i] = f;
    }
    for (int r = 0; r < n_rows; ++r)
      for (int c = 0; c < n_cols; ++c) {
        lxw_format* f = formats[style_at(r + 1, c + 1)];
        switch (kind_at(c + 1)) {
          case kind::text:
          case kind::repeated_text:
            worksheet_write_string(ws, r, c, text_at(r + 1, c + 1).c_str(), f);
            break;
          case kind::number:
            worksheet_write_number(ws, r, c, number_at(r + 1, c + 1), f);
            break;
          case kind::integer:
            worksheet_write_number(ws, r, c, static_cast<double>(integer_at(r + 1, c + 1)), f);
            break;
          case kind::boolean:
            worksheet_write_boolean(ws, r, c, (r + c + 2) % 3 == 0, f);
            break;
        }
      }
    lxw_error rc = workbook_close(wb);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != LXW_NO_ERROR) state.SkipWithError("libxlsxwriter failed");
    report(state, s, sheet_xml_size(file), base, file);
  }
  fs::remove(file);
}
BENCHMARK(BM_Libxlsxwriter)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);
#endif

}  // namespace

BENCHMARK_MAIN();

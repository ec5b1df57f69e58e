// Writing a large sheet: 100,000 rows x 65 columns over twenty cell formats, with our writer
// and, when it is installed, with libxlsxwriter writing the same cells and formats.
//
//   write_bench --benchmark_filter=Rowlark     our writer at the chosen settings
//   write_bench --benchmark_filter=Level       deflate levels 0-9 and inline texts
//   write_bench --benchmark_filter=Libxlsx     libxlsxwriter
//
// Each run reports its median over the repetitions, the sheet XML rate and the peak resident
// memory the run added (VmHWM, reset before each repetition).
#include <benchmark/benchmark.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "xlsx/model/workbook.h"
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

std::unique_ptr<workbook> build_model() {
  auto w = workbook::create();
  w->creator = "rowlark";
  worksheet& ws = w->sheet(0);
  ws.reserve_rows(n_rows);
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
  for (int r = 1; r <= n_rows; ++r)
    for (int c = 1; c <= n_cols; ++c) {
      cell& cl = ws.at(r, c);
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

void write_ours(benchmark::State& state, int level, bool shared) {
  const workbook& wb = model();
  fs::path file = out_file("rowlark_write_bench.xlsx");
  for (auto _ : state) {
    std::int64_t base = reset_peak();
    xlsx_write::options opt;
    opt.deflate_level = level;
    opt.shared_strings = shared;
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

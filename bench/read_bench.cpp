// Reading a generated workbook of 100,000 rows x 20 columns (shared strings, numbers, dates, a few
// styles), or the one ROWLARK_READ_BENCH_BOOK names (tools/gen_workbooks makes large ones): time,
// MB of sheet XML per second, memory per stored cell, our zip reading alone, and the floor set by
// libzip merely inflating the same zip entries. And reading one whose styles part, of 50,000 cell
// formats, is most of it: time, MB of styles XML per second and the peak memory.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "xlsx/read/reader.h"
#include "xlsx/read/zip_input.h"

// ---- a counting allocator: live and peak bytes through operator new

namespace {
std::atomic<std::size_t> live{0}, peak{0};

void* counted(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  std::size_t now = live += n;
  for (std::size_t old = peak; now > old && !peak.compare_exchange_weak(old, now);) {
  }
  return static_cast<char*>(p) + 16;
}

void uncounted(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  live -= *reinterpret_cast<std::size_t*>(base);
  std::free(base);
}
}  // namespace

void* operator new(std::size_t n) {
  return counted(n);
}
void* operator new[](std::size_t n) {
  return counted(n);
}
void operator delete(void* p) noexcept {
  uncounted(p);
}
void operator delete[](void* p) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  uncounted(p);
}

namespace {

constexpr int rows = 100000, cols = 20;
constexpr int short_pool = 5000, long_pool = 20000;

const char* main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string col_name(int c) {
  std::string s;
  for (++c; c > 0; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s;
}

struct book {
  std::filesystem::path path;
  std::size_t sheet_xml = 0, all_xml = 0;
  std::size_t cells = static_cast<std::size_t>(rows) * cols;
  int first_sheet_rows = 0;          // when known
  std::vector<std::string> entries;  // every zip entry's name
};

// The names of the archive's entries and the sizes of its worksheets, through libzip.
void list_entries(book& b) {
  const bool sized = b.sheet_xml > 0;
  int err = 0;
  zip_t* z = zip_open(b.path.c_str(), ZIP_RDONLY, &err);
  if (!z) throw std::runtime_error("cannot open " + b.path.string());
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    b.entries.emplace_back(st.name);
    if (!sized && b.entries.back().rfind("xl/worksheets/sheet", 0) == 0) b.sheet_xml += st.size;
  }
  zip_discard(z);
}

std::string shared_strings() {
  std::string x =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"") +
      main_ns + "\">";
  char buf[96];
  for (int i = 0; i < short_pool; ++i) {
    std::snprintf(buf, sizeof buf, "<si><t>item %05d</t></si>", i);
    x += buf;
  }
  for (int i = 0; i < long_pool; ++i) {
    std::snprintf(buf, sizeof buf, "<si><t>customer name number %06d</t></si>", i);
    x += buf;
  }
  return x + "</sst>";
}

// Columns 0-5 short shared strings, 6-7 long ones, 8-15 integers, 16-18 decimals, 19 a date.
std::string sheet() {
  std::string x =
      std::string(
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"") +
      main_ns + "\"><dimension ref=\"A1:T" + std::to_string(rows) +
      "\"/><sheetFormatPr defaultRowHeight=\"15\"/><cols><col min=\"1\" max=\"8\" "
      "width=\"18\" customWidth=\"1\"/></cols><sheetData>";
  x.reserve(std::size_t{rows} * cols * 36);
  std::vector<std::string> letters;
  for (int c = 0; c < cols; ++c) letters.push_back(col_name(c));
  char buf[128];
  unsigned seed = 12345;
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int r = 1; r <= rows; ++r) {
    x += "<row r=\"" + std::to_string(r) + "\" spans=\"1:20\">";
    for (int c = 0; c < cols; ++c) {
      const char* ref = letters[static_cast<std::size_t>(c)].c_str();
      if (c < 6)
        std::snprintf(buf, sizeof buf, "<c r=\"%s%d\"%s t=\"s\"><v>%u</v></c>", ref, r,
                      r == 1 ? " s=\"1\"" : "", rnd() % short_pool);
      else if (c < 8)
        std::snprintf(buf, sizeof buf, "<c r=\"%s%d\" t=\"s\"><v>%u</v></c>", ref, r,
                      short_pool + rnd() % long_pool);
      else if (c < 16)
        std::snprintf(buf, sizeof buf, "<c r=\"%s%d\"><v>%u</v></c>", ref, r, rnd() % 1000000);
      else if (c < 19)
        std::snprintf(buf, sizeof buf, "<c r=\"%s%d\" s=\"3\"><v>%u.%02u</v></c>", ref, r,
                      rnd() % 100000, rnd() % 100);
      else
        std::snprintf(buf, sizeof buf, "<c r=\"%s%d\" s=\"2\"><v>%u</v></c>", ref, r,
                      40000 + rnd() % 5000);
      x += buf;
    }
    x += "</row>";
  }
  return x + "</sheetData></worksheet>";
}

std::string styles() {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet "
             "xmlns=\"") +
         main_ns +
         "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/></numFmts>"
         "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/>"
         "<sz val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills count=\"3\"><fill>"
         "<patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/>"
         "</fill><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFB09EB9\"/></patternFill>"
         "</fill></fills><borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/>"
         "</border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
         "fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"4\"><xf numFmtId=\"0\" "
         "fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"0\" fontId=\"1\" "
         "fillId=\"2\" borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
         "xfId=\"0\"/></cellXfs></styleSheet>";
}

// The package around a workbook part, its styles, shared strings and one sheet.
std::vector<std::pair<std::string, std::string>> package_parts() {
  std::vector<std::pair<std::string, std::string>> parts;
  parts.emplace_back("[Content_Types].xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas."
                     "openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
                     "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
  parts.emplace_back("_rels/.rels",
                     std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                                 "2006/relationships\"><Relationship Id=\"rId1\" Type=\"") +
                         rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  parts.emplace_back("xl/workbook.xml",
                     std::string("<workbook xmlns=\"") + main_ns + "\" xmlns:r=\"" +
                         "http://schemas.openxmlformats.org/officeDocument/2006/relationships" +
                         "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
                         "</workbook>");
  parts.emplace_back(
      "xl/_rels/workbook.xml.rels",
      std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                  "relationships\"><Relationship Id=\"rId1\" Type=\"") +
          rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
          rel + "styles\" Target=\"styles.xml\"/><Relationship Id=\"rId3\" Type=\"" + rel +
          "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
  return parts;
}

void write_package(const std::filesystem::path& path,
                   const std::vector<std::pair<std::string, std::string>>& parts, book& out) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("cannot create the benchmark workbook");
  for (const auto& [name, content] : parts) {
    out.all_xml += content.size();
    zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
    zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
  }
  if (zip_close(z) != 0) throw std::runtime_error("cannot write the benchmark workbook");
}

const book& generated() {
  static book b = [] {
    book out;
    out.path = std::filesystem::temp_directory_path() / "rowlark_read_bench.xlsx";
    auto parts = package_parts();
    parts.emplace_back("xl/styles.xml", styles());
    parts.emplace_back("xl/sharedStrings.xml", shared_strings());
    parts.emplace_back("xl/worksheets/sheet1.xml", sheet());
    out.sheet_xml = parts.back().second.size();
    write_package(out.path, parts, out);
    out.first_sheet_rows = rows;
    list_entries(out);
    return out;
  }();
  return b;
}

const book& measured() {
  static book b = [] {
    const char* path = std::getenv("ROWLARK_READ_BENCH_BOOK");
    if (!path || !*path) return generated();
    book out;
    out.path = path;
    list_entries(out);
    auto wb = rowlark::read_xlsx(out.path);
    out.cells = 0;
    for (std::size_t i = 0; i < wb->sheet_count(); ++i)
      for (const rowlark::row_data& r : wb->sheet(i).rows()) out.cells += r.cells.size();
    return out;
  }();
  return b;
}

// ---- a workbook whose styles part is most of it, as tools that make a format for each styled
// cell write them: 1,000 number formats, 3,000 fonts, 1,000 fills, 1,000 borders, 50,000 cell
// formats, the palette last; its one sheet of 2,000 rows x 10 columns uses them all.

constexpr int styled_rows = 2000, styled_cols = 10, cell_formats = 50000;

std::string large_styles() {
  unsigned seed = 777;
  auto rnd = [&](unsigned n) { return ((seed = seed * 1103515245u + 12345u) >> 8) % n; };
  char buf[256];
  std::string x = std::string(
                      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<styleSheet xmlns=\"") +
                  main_ns + "\"><numFmts count=\"1000\">";
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(buf, sizeof buf, "<numFmt numFmtId=\"%d\" formatCode=\"%s&quot;#%d&quot;\"/>",
                  164 + i, i % 3 ? "#,##0.00" : "yyyy-mm-dd", i);
    x += buf;
  }
  x += "</numFmts><fonts count=\"3000\">";
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(buf, sizeof buf,
                  "<font>%s<sz val=\"%u\"/><color %s=\"%u\"/><name val=\"Font %d\"/>"
                  "<family val=\"2\"/><scheme val=\"minor\"/></font>",
                  rnd(2) ? "<b/>" : "", 8 + rnd(12), rnd(2) ? "theme" : "indexed", rnd(60), i);
    x += buf;
  }
  x += "</fonts><fills count=\"1000\">";
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(buf, sizeof buf,
                  "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF%06X\"/><bgColor "
                  "indexed=\"64\"/></patternFill></fill>",
                  rnd(0xFFFFFF));
    x += buf;
  }
  x += "</fills><borders count=\"1000\">";
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(buf, sizeof buf,
                  "<border><left style=\"thin\"><color indexed=\"%u\"/></left><right/><top "
                  "style=\"medium\"><color auto=\"1\"/></top><bottom/><diagonal/></border>",
                  rnd(60));
    x += buf;
  }
  x += "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
       "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"50000\">";
  for (int i = 0; i < cell_formats; ++i) {
    std::snprintf(buf, sizeof buf,
                  "<xf numFmtId=\"%u\" fontId=\"%u\" fillId=\"%u\" borderId=\"%u\" xfId=\"0\" "
                  "applyNumberFormat=\"1\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\"",
                  i == 0 ? 0 : 164 + rnd(1000), rnd(3000), rnd(1000), rnd(1000));
    x += buf;
    x += rnd(3) ? "/>"
                : " applyAlignment=\"1\"><alignment horizontal=\"center\" wrapText=\"1\"/></xf>";
  }
  x += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
       "</cellStyles><dxfs count=\"0\"/><colors><indexedColors>";
  for (int i = 0; i < 64; ++i) {
    std::snprintf(buf, sizeof buf, "<rgbColor rgb=\"FF%06X\"/>", rnd(0xFFFFFF));
    x += buf;
  }
  return x + "</indexedColors></colors></styleSheet>";
}

std::string styled_sheet() {
  std::string x = std::string("<worksheet xmlns=\"") + main_ns + "\"><sheetData>";
  char buf[96];
  for (int r = 1; r <= styled_rows; ++r) {
    x += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < styled_cols; ++c) {
      std::snprintf(buf, sizeof buf, "<c r=\"%s%d\" s=\"%d\"><v>%d</v></c>", col_name(c).c_str(), r,
                    ((r - 1) * styled_cols + c) * 7919 % cell_formats, r * c);
      x += buf;
    }
    x += "</row>";
  }
  return x + "</sheetData></worksheet>";
}

const book& styled_generated() {
  static book b = [] {
    book out;
    out.path = std::filesystem::temp_directory_path() / "rowlark_read_bench_styles.xlsx";
    out.cells = static_cast<std::size_t>(styled_rows) * styled_cols;
    auto parts = package_parts();
    parts.emplace_back("xl/styles.xml", large_styles());
    out.sheet_xml = parts.back().second.size();  // here, the styles part's
    parts.emplace_back("xl/sharedStrings.xml", "<sst xmlns=\"" + std::string(main_ns) + "\"/>");
    parts.emplace_back("xl/worksheets/sheet1.xml", styled_sheet());
    write_package(out.path, parts, out);
    return out;
  }();
  return b;
}

void BM_read_xlsx(benchmark::State& state) {
  const book& b = measured();
  std::size_t peak_bytes = 0, kept_bytes = 0;
  for (auto _ : state) {
    std::size_t before = live;
    peak = before;
    auto wb = rowlark::read_xlsx(b.path);
    benchmark::DoNotOptimize(wb.get());
    peak_bytes = peak - before;
    kept_bytes = live - before;
    state.PauseTiming();  // releasing the workbook is not part of reading it
    if (b.first_sheet_rows && wb->sheet(0).max_row() != b.first_sheet_rows)
      state.SkipWithError("wrong extent");
    wb.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.sheet_xml));
  state.counters["sheet_MB"] = static_cast<double>(b.sheet_xml) / 1e6;
  state.counters["peak_B_per_cell"] =
      static_cast<double>(peak_bytes) / static_cast<double>(b.cells);
  state.counters["kept_B_per_cell"] =
      static_cast<double>(kept_bytes) / static_cast<double>(b.cells);
}

void BM_read_large_styles(benchmark::State& state) {
  const book& b = styled_generated();
  std::size_t peak_bytes = 0;
  for (auto _ : state) {
    std::size_t before = live;
    peak = before;
    auto wb = rowlark::read_xlsx(b.path);
    benchmark::DoNotOptimize(wb.get());
    peak_bytes = peak - before;
    state.PauseTiming();
    if (wb->styles.size() < cell_formats) state.SkipWithError("styles missing");
    wb.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.sheet_xml));
  state.counters["styles_MB"] = static_cast<double>(b.sheet_xml) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak_bytes) / 1e6;
}

// Our zip reading alone: every entry, in the reader's reads of 64 KiB.
void BM_zip_input(benchmark::State& state) {
  const book& b = measured();
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    rowlark::zip_input zip(b.path, b.path.string());
    std::size_t total = 0;
    for (const std::string& name : b.entries) {
      if (name.empty() || name.back() == '/') continue;
      rowlark::zip_part_reader in = zip.open(name);
      while (std::size_t n = in.read(buf.data(), buf.size())) total += n;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.sheet_xml));
}

// The floor: libzip inflating every entry the reader reads, and nothing else.
void BM_inflate_only(benchmark::State& state) {
  const book& b = measured();
  std::array<char, 1 << 16> buf;
  for (auto _ : state) {
    int err = 0;
    zip_t* z = zip_open(b.path.c_str(), ZIP_RDONLY, &err);
    zip_int64_t n = zip_get_num_entries(z, 0);
    std::size_t total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
      for (zip_int64_t got; (got = zip_fread(f, buf.data(), buf.size())) > 0;)
        total += static_cast<std::size_t>(got);
      zip_fclose(f);
    }
    zip_discard(z);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.sheet_xml));
}

BENCHMARK(BM_read_xlsx)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_read_large_styles)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_zip_input)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);
BENCHMARK(BM_inflate_only)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7);

}  // namespace

BENCHMARK_MAIN();

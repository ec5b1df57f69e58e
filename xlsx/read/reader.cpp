#include "xlsx/read/reader.h"

#include <new>
#include <optional>
#include <stdexcept>

#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/package.h"
#include "xlsx/read/shared_strings.h"
#include "xlsx/read/sheet.h"
#include "xlsx/read/styles.h"
#include "xlsx/read/zip_input.h"

namespace rowlark {

namespace {

std::unique_ptr<workbook> read_package(zip_input& zip, const read_limits& limits) {
  workbook_part wp = read_workbook_part(zip);
  auto wb = std::make_unique<workbook>();
  wb->date1904 = wp.date1904;

  cell_formats formats;
  if (!wp.styles.empty() && zip.has(wp.styles))
    read_part(zip, wp.styles, [&](xml_pull& x) { formats = read_cell_formats(x); });
  // Style id i is cell format i of the file, so "a style of its own" means an id other than 0.
  if (!formats.styles.empty()) wb->styles.set_default(formats.styles[0]);
  for (std::size_t i = 1; i < formats.styles.size(); ++i) wb->styles.add_raw(formats.styles[i]);

  // Shared texts count like cells: a table of a hundred million texts is as heavy.
  cell_budget budget{limits.max_cells};
  shared_texts strings;
  if (!wp.shared_strings.empty() && zip.has(wp.shared_strings))
    strings = read_shared_strings(zip, wp.shared_strings, &budget);
  // A budget that no sheet uses starts no thread.
  std::optional<executor> own_threads;
  executor* threads =
      limits.threads ? limits.threads : &own_threads.emplace(default_thread_budget());
  const sheet_context ctx{.strings = strings,
                          .formats = formats,
                          .date1904 = wp.date1904,
                          .budget = &budget,
                          .threads = threads};
  for (const sheet_entry& s : wp.sheets) read_worksheet(zip, s.part, ctx, wb->add_sheet(s.title));
  return wb;
}

// A file can ask for more than there is; that is a failure to load like any other, naming the
// part that was being read.
template <class Open, class Read>
auto load(const std::string& name, Open open, Read read) {
  std::unique_ptr<zip_input> zip;
  auto out_of_memory = [&] {
    std::string part = zip ? zip->last_part() : std::string();
    return xlsx_error("not enough memory to read " + name + (part.empty() ? "" : ": " + part));
  };
  try {
    zip = open();
    return read(*zip);
  } catch (const std::bad_alloc&) {
    throw out_of_memory();
  } catch (const std::length_error&) {
    throw out_of_memory();
  }
}

}  // namespace

std::unique_ptr<workbook> read_xlsx(const std::filesystem::path& path, const read_limits& limits) {
  std::string name = path.string();
  return load(
      name, [&] { return std::make_unique<zip_input>(path, name); },
      [&](zip_input& zip) { return read_package(zip, limits); });
}

std::unique_ptr<workbook> read_xlsx_bytes(std::string_view bytes, std::string_view name,
                                          const read_limits& limits) {
  std::string n(name);
  return load(
      n, [&] { return std::make_unique<zip_input>(zip_input::in_memory{}, bytes, n); },
      [&](zip_input& zip) { return read_package(zip, limits); });
}

std::vector<std::string> list_sheet_titles(const std::filesystem::path& path) {
  std::string name = path.string();
  return load(
      name, [&] { return std::make_unique<zip_input>(path, name); },
      [](zip_input& zip) {
        std::vector<std::string> titles;
        for (sheet_entry& s : read_workbook_part(zip).sheets) titles.push_back(std::move(s.title));
        return titles;
      });
}

}  // namespace rowlark

// Workbooks and folders the tests make and look into, the same on every platform.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/support/test_support.h"
#include "xlsx/model/workbook.h"
#include "xlsx/write/writer.h"

namespace rowlark::testing {

namespace fs = std::filesystem;

void write_book(const fs::path& path,
                const std::vector<std::pair<std::string, sheet_rows>>& sheets) {
  auto wb = workbook::create();
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // The new workbook's sheet 0 is used for the first entry and renamed; only the later ones are
    // added.
    worksheet& ws = i == 0 ? wb->sheet(0) : wb->add_sheet(sheets[i].first);
    if (i == 0) ws.set_title(sheets[i].first);
    const sheet_rows& rows = sheets[i].second;
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        ws.set_value(static_cast<int>(r + 1), static_cast<int>(c + 1), rows[r][c]);
  }
  write_xlsx(*wb, path);
}

void write_edited_pair(const fs::path& left, const fs::path& right, int rows) {
  sheet_rows a, b;
  for (int i = 0; i < rows; ++i) {
    std::vector<std::string> row;
    // The numbers make the eight texts of a row differ: c = 1 gives 919, c = 2 gives 838.
    for (int c = 0; c < 8; ++c)
      row.push_back("item " + std::to_string(i) + " field " + std::to_string(c * 7919 % 1000));
    a.push_back(row);
    // row is already copied into a, so the edit reaches b alone: with 25 rows, those at i = 0, 10
    // and 20 differ.
    if (i % 10 == 0) row[3] = "edited " + std::to_string(i);
    b.push_back(row);
  }
  write_book(left, {{"Data", a}});
  write_book(right, {{"Data", b}});
}

std::string file_bytes(const fs::path& file) {
  // Binary mode keeps Windows from translating line ends; a file that does not open gives an empty
  // string.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> out;
  // Throws when dir does not exist, unlike workbooks_in(), which returns an empty list then.
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> workbooks_in(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::is_directory(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) {
    // The comparison is case-sensitive: .XLSX is not listed.
    std::string ext = e.path().extension().string();
    if (ext == ".xlsx" || ext == ".xlsm") out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace rowlark::testing

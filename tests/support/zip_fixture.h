// Workbook packages made of raw parts, for tests that need a file to say exactly one thing.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace rowlark::testing {

class zip_fixture {
 public:
  // Adds a zip entry (or replaces one of the same name), deflated unless `stored`.
  zip_fixture& add(const std::string& name, std::string content, bool stored = false);
  zip_fixture& remove(const std::string& name);
  // Deflates at `level`, 1 (fastest) to 9; 0 is libzip's default.
  zip_fixture& level(int level) {
    level_ = level;
    return *this;
  }
  std::string bytes() const;
  void save(const std::filesystem::path& path) const;

 private:
  struct entry {
    std::string name, content;
    bool stored = false;
  };
  std::vector<entry> entries_;
  int level_ = 0;
};

struct book_parts {
  std::vector<std::pair<std::string, std::string>> sheets;  // title, worksheet part XML
  std::string styles;                                       // styles part XML; none when empty
  std::string shared_strings;                               // sharedStrings XML; none when empty
  std::string workbook_pr;                                  // attributes of <workbookPr>
};

// A plain package around the parts: content types, relationships, the workbook part, and
// xl/worksheets/sheetN.xml for the N-th sheet.
zip_fixture workbook_fixture(const book_parts& parts);

// A worksheet part: `body` goes inside <worksheet>, in the order the format asks for.
std::string sheet_xml(const std::string& body);
// A worksheet part holding only these rows in its <sheetData>.
std::string rows_xml(const std::string& rows);
// A styles part whose lists hold the given elements (each list's count is filled in); it has two
// cell style formats (xfId 0 and 1). `extra` follows cellXfs (cellStyles, dxfs, colors ...).
std::string styles_xml(const std::string& num_fmts, const std::string& fonts,
                       const std::string& fills, const std::string& borders,
                       const std::string& cell_xfs, const std::string& extra = "");
// A shared-string part holding these <si> items.
std::string sst_xml(const std::vector<std::string>& items);

// A price list as a common Python library writes it, with t="n" on every number: row r holds the
// shared text "item {r * 7 % 1000}", the integer 6000 + r % 97 and the date serial 44716 + r % 30.
zip_fixture price_list_fixture(int rows, const std::string& title = "Prices");

inline constexpr const char* main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* rel_ns =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

}  // namespace rowlark::testing

// Opens every file of the shared corpus: workbooks load, broken files fail with a clear message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/reader.h"

namespace rowlark {
namespace {

namespace fs = std::filesystem;

const fs::path corpus = ROWLARK_CORPUS_DIR;

// The files that must not load, with what their message must say.
const std::map<std::string, std::string> broken = {
    {"calamine__pass_protected.xlsx", ": not an .xlsx package but an OLE2 compound file"},
    {"exceljs__invalid-xml.xlsx", ": xl/worksheets/sheet1.xml: malformed XML at offset"},
    {"poi__xlsx-corrupted.xlsx", ": _rels/.rels: malformed XML at offset"},
    {"poi__poc-xmlbomb.xlsx",
     ": xl/sharedStrings.xml: malformed XML at offset 56 (DOCTYPE declarations are not allowed)"},
    {"excelize__BadWorkbook.xlsx", " has no worksheets"},
    {"poi__duplicate-filename-case-insensitive.xlsx",
     ": zip entries \"xl/worksheets/sheet1.xml\" and \"xl/worksheets/Sheet1.xml\" name the same "
     "part"},
};

// Gives names rather than full paths: the tests join them to `corpus` and look them up as they
// stand in `broken`.
std::vector<std::string> corpus_files() {
  return testing::workbooks_in(corpus);
}

class CorpusFile : public ::testing::TestWithParam<std::string> {};

// The name decides the branch: one found in `broken` must throw xlsx_error with its message, any
// other must load and keep the sheet rules below.
TEST_P(CorpusFile, LoadsOrFailsClearly) {
  fs::path path = corpus / GetParam();
  auto it = broken.find(GetParam());
  if (it != broken.end()) {
    try {
      read_xlsx(path);
      FAIL() << "loaded a broken file";
    } catch (const xlsx_error& e) {
      // rfind with position 0 is a prefix test. The message must begin with the path as it was
      // passed in, then the listed text; what follows, such as the number after "offset", is free.
      EXPECT_EQ(std::string(e.what()).rfind(path.string() + it->second, 0), 0u) << e.what();
    }
    return;
  }
  std::unique_ptr<workbook> wb;
  try {
    wb = read_xlsx(path);
  } catch (const xlsx_error& e) {
    FAIL() << e.what();
  }
  for (std::size_t i = 0; i < wb->sheet_count(); ++i) {
    const worksheet& ws = wb->sheet(i);
    EXPECT_GE(ws.max_row(), 1);
    EXPECT_GE(ws.max_col(), 1);
    // A cell holds an index into the workbook's styles, so an index equal to size() is already out
    // of range.
    for (const row_data& r : ws.rows())
      for (const cell& c : r.cells) EXPECT_LT(c.style, wb->styles.size());
  }
}

// Titles come in sheet index order, so comparing two such lists checks the order as well as the
// names.
std::vector<std::string> titles(const workbook& wb) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < wb.sheet_count(); ++i) out.push_back(wb.sheet(i).title());
  return out;
}

// The broken files whose fault lies beyond the package and the workbook part: the listing of
// their titles does not meet it.
const std::set<std::string> broken_inside = {"exceljs__invalid-xml.xlsx", "poi__poc-xmlbomb.xlsx"};

TEST_P(CorpusFile, ListsTheTitlesTheReaderGivesOrRefusesWithItsMessage) {
  fs::path path = corpus / GetParam();
  std::vector<std::string> listed, read;
  std::string list_error, read_error;
  // Each call has its own try block, so a refusal by the listing still lets the full reading run
  // and the two messages be compared.
  try {
    listed = list_sheet_titles(path);
  } catch (const xlsx_error& e) {
    list_error = e.what();
  }
  try {
    read = titles(*read_xlsx(path));
  } catch (const xlsx_error& e) {
    read_error = e.what();
  }
  // excelize__BadWorkbook.xlsx is only in `broken`, so the listing must refuse it.
  // exceljs__invalid-xml.xlsx is in both sets, so its titles must still be listed.
  bool refused_by_list = broken.count(GetParam()) && !broken_inside.count(GetParam());
  EXPECT_EQ(!list_error.empty(), refused_by_list) << list_error;
  if (!list_error.empty()) {
    // This also fails when the full reading succeeded, as read_error is then empty.
    EXPECT_EQ(list_error, read_error);
  } else if (read_error.empty()) {
    // Skipped when only the full reading failed, since there are no titles to compare;
    // LoadsOrFailsClearly checks that failure.
    EXPECT_EQ(listed, read);
  }
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, and each name once:
// poi__poc-xmlbomb.xlsx becomes poi__poc_xmlbomb_xlsx. Two files that differ only in replaced
// characters would clash.
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Shared, CorpusFile, ::testing::ValuesIn(corpus_files()), test_name);
// On a clone without ../shared there is no file to instantiate the suite with.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusFile);

// Says, on a clone without ../shared, that the corpus was not read at all.
TEST(Corpus, IsThere) {
  if (!testing::have_shared("the corpus tests")) GTEST_SKIP() << "no corpus beside the clone";
  // A partly filled corpus would otherwise just instantiate fewer tests and pass unnoticed.
  EXPECT_GE(corpus_files().size(), 80u);
}

std::unique_ptr<workbook> open(const char* name) {
  return read_xlsx(corpus / name);
}

class CorpusDetails : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running. These tests open files by fixed names, so
    // without the folder they would fail instead of vanishing as the CorpusFile ones do.
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus beside the clone: " << corpus;
  }
};

// What particular files show beyond loading at all.
TEST_F(CorpusDetails, OnlyWorksheetsAreListed) {
  EXPECT_EQ(titles(*open("sheetjs__BlankSheetTypes.xlsm")), std::vector<std::string>{"Sheet1"});
  auto charts = open("poi__WithChartSheet.xlsx");
  for (const std::string& t : titles(*charts)) EXPECT_EQ(t.rfind("Sheet", 0), 0u) << t;
}

TEST_F(CorpusDetails, NamespaceFormsAndOddPackagesRead) {
  auto prefixed = open("calamine__nonstandard-xml-ns-prefix.xlsx");
  EXPECT_EQ(prefixed->sheet(0).value(1, 1), cell_value{std::string("a")});
  EXPECT_EQ(prefixed->sheet(0).value(2, 1), cell_value{std::int64_t{1}});

  auto strict = open("poi__SampleSS.strict.xlsx");
  ASSERT_EQ(strict->sheet_count(), 3u);
  EXPECT_EQ(strict->sheet(0).title(), "First Sheet");
  EXPECT_FALSE(is_empty(strict->sheet(0).value(1, 1)));

  auto backslashes = open("calamine__issue_530.xlsx");  // zip names like xl\worksheets\sheet1.xml
  EXPECT_EQ(backslashes->sheet(0).value(1, 1), cell_value{std::string("报表导出人：")});

  auto elsewhere = open("sheetjs__wtf_path.xlsx");  // parts found through relationships only
  EXPECT_EQ(titles(*elsewhere), (std::vector<std::string>{"SheetJS", "Hidden"}));

  auto widest = open("calamine__issue_174.xlsx");
  // The largest sheet Excel allows: 2^20 rows by 2^14 columns, with XFD1048576 as its last cell.
  EXPECT_EQ(widest->sheet(0).max_row(), 1048576);
  EXPECT_EQ(widest->sheet(0).max_col(), 16384);
}

TEST_F(CorpusDetails, TextsAndDatesAsTheFilesMeanThem) {
  auto rph = open("calamine__rph.xlsx");
  EXPECT_EQ(rph->sheet(0).value(1, 1), cell_value{std::string("課きく　毛こ")});
  auto cr = open("calamine__has_x000D_.xlsx");
  EXPECT_EQ(cr->sheet(0).value(1, 1), cell_value{std::string("ABC\r\nDEF")});
  auto d1904 = open("calamine__date_1904.xlsx");
  EXPECT_TRUE(d1904->date1904);
  // The 1904 system counts days from a start 1462 days later than the 1900 one. The serial number
  // for 2021-01-01 here would read as 2016-12-31 if the flag were ignored.
  EXPECT_EQ(d1904->sheet(0).value(1, 1), (cell_value{date_time{2021, 1, 1}}));
  auto iso = open("calamine__date_iso.xlsx");
  // A date without a time and a time without a date are expected as their own types, not as a
  // date_time with the other half filled in.
  EXPECT_EQ(iso->sheet(0).value(1, 1), (cell_value{date_only{2021, 1, 1}}));
  EXPECT_EQ(iso->sheet(0).value(3, 1), (cell_value{time_of_day{10, 10, 10, 0}}));
}

}  // namespace
}  // namespace rowlark

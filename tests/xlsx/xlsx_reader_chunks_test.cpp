// The streaming reader reads every cell exactly as stored, however its input is cut into reads:
// each token, tag, attribute, reference, escape and UTF-8 sequence may be split anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/package_reference.h"
#include "tests/support/sheet_generator.h"
#include "tests/support/sheet_reference.h"
#include "tests/support/string_source.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_fixture.h"
#include "xlsx/read/reader.h"
#include "xlsx/read/shared_strings.h"
#include "xlsx/read/sheet.h"
#include "xlsx/read/styles.h"
#include "xlsx/read/xml_pull.h"

namespace rowlark {
namespace {

cell_formats formats_of(const std::string& styles_xml) {
  return testing::reference_formats(styles_xml);
}

std::vector<std::string> streamed_strings(const std::string& xml, std::size_t chunk) {
  xml_pull x(testing::string_source(xml), "t.xlsx: xl/sharedStrings.xml", {}, chunk);
  return read_shared_strings_xml(x, xml.size());
}

std::vector<std::string> streamed_cells(const std::string& xml, std::size_t chunk,
                                        const std::vector<std::string>& strings,
                                        const cell_formats& formats) {
  workbook wb;
  worksheet& ws = wb.add_sheet("S");
  xml_pull x(testing::string_source(xml), "t.xlsx: xl/worksheets/sheet1.xml", {}, chunk);
  read_worksheet_xml(x, xml.size(), sheet_context{strings, formats}, ws);
  return testing::cell_lines(ws);
}

// The first line where two readings part, for a message that says where.
std::string first_difference(const std::vector<std::string>& got,
                             const std::vector<std::string>& want) {
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
    if (got[i] != want[i]) return "got  " + got[i] + "\nwant " + want[i];
  return got.size() == want.size() ? "" : "different numbers of cells";
}

std::vector<std::size_t> chunk_sizes() {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 64; ++n) sizes.push_back(n);
  for (std::size_t n : {97, 1000, 4093, 65521, 65536, 65537}) sizes.push_back(n);
  return sizes;
}

TEST(ReaderChunks, EveryBufferSizeReadsWhatTheWholeDocumentSays) {
  testing::generated_sheet g = testing::generate_sheet({.cells = 3000, .seed = 7});
  cell_formats formats = formats_of(g.styles_xml);
  std::vector<std::string> strings = testing::reference_strings(g.sst_xml);
  std::vector<std::string> reference = testing::reference_cells(g.sheet_xml, strings, formats);
  ASSERT_TRUE(reference == g.expected) << first_difference(reference, g.expected);
  for (std::size_t chunk : chunk_sizes()) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    ASSERT_EQ(streamed_strings(g.sst_xml, chunk), strings);
    std::vector<std::string> got = streamed_cells(g.sheet_xml, chunk, strings, formats);
    ASSERT_TRUE(got == reference) << first_difference(got, reference);
  }
}

// A price list as a common Python library writes it: t="n" on every number, shared texts and
// dates, 50,000 rows, so that hundreds of cells straddle a 64 KiB read.
TEST(ReaderChunks, FiftyThousandPricesReadAsStored) {
  auto path = testing::scratch_dir() / "prices.xlsx";
  testing::price_list_fixture(50000).save(path);
  auto wb = read_xlsx(path);
  const worksheet& ws = wb->sheet(0);
  ASSERT_EQ(ws.max_row(), 50000);
  int wrong = 0;
  for (int r = 1; r <= 50000; ++r) {
    bool ok = ws.value(r, 1) == cell_value{"item " + std::to_string(r * 7 % 1000)} &&
              ws.value(r, 2) == cell_value{std::int64_t{6000 + r % 97}} &&
              std::holds_alternative<date_time>(ws.value(r, 3));
    if (!ok && ++wrong <= 3)
      ADD_FAILURE() << "row " << r << ": " << testing::value_line(ws.value(r, 1)) << " | "
                    << testing::value_line(ws.value(r, 2)) << " | "
                    << testing::value_line(ws.value(r, 3));
  }
  EXPECT_EQ(wrong, 0);
}

// The whole reader at size: a package whose sheet holds 200,000 generated cells reads back cell
// by cell as the values that made it.
TEST(ReaderChunks, TwoHundredThousandGeneratedCellsReadBackAsMade) {
  testing::generated_sheet g =
      testing::generate_sheet({.cells = 200000, .seed = 11, .columns = 24});
  ASSERT_GT(g.sheet_xml.size(), std::size_t{10} << 20);  // over a hundred 64 KiB reads
  testing::book_parts parts;
  parts.sheets = {{"Generated", g.sheet_xml}};
  parts.shared_strings = g.sst_xml;
  parts.styles = g.styles_xml;
  auto path = testing::scratch_dir() / "generated.xlsx";
  testing::workbook_fixture(parts).save(path);
  auto wb = read_xlsx(path);
  std::vector<std::string> got = testing::cell_lines(wb->sheet(0));
  EXPECT_TRUE(got == g.expected) << first_difference(got, g.expected);
}

// Rows in reverse order, rows stated twice and cells filed under other rows, at a size where
// placing each in turn would move every row after it (hours, at 200,000 rows): read as pugixml's
// reading of the same XML says, the later of two cells in one place winning.
TEST(ReaderChunks, RowsInAnyOrderReadAsTheirReferencesSay) {
  std::string xml =
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (int r = 200000; r >= 1; --r) {
    std::string n = std::to_string(r);
    xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"C" + n +
           "\" t=\"inlineStr\"><is><t>row " + n + "</t></is></c>";
    if (r % 1000 == 0) xml += "<c r=\"B" + std::to_string(r + 5) + "\"><v>-1</v></c>";
    xml += "</row>";
    if (r % 777 == 0) xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>7</v></c></row>";
  }
  xml += "</sheetData></worksheet>";
  cell_formats formats =
      formats_of(testing::styles_xml("", "<font/>", "<fill/>", "<border/>", "<xf/>"));
  std::vector<std::string> want = testing::reference_cells(xml, {}, formats);
  std::vector<std::string> got = streamed_cells(xml, xml_pull::default_chunk, {}, formats);
  EXPECT_TRUE(got == want) << first_difference(got, want);
  EXPECT_EQ(got.size(), 200000u * 2 + 200 + 1);
}

}  // namespace
}  // namespace rowlark

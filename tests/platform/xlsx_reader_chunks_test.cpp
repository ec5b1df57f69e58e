// The streaming reader reads every cell exactly as stored, however its input is cut into reads:
// each token, tag, attribute, reference, escape and UTF-8 sequence may be split anywhere.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "platform/xlsx_read_sheet.h"
#include "platform/xlsx_read_sst.h"
#include "platform/xlsx_read_styles.h"
#include "platform/xlsx_read_xml.h"
#include "platform/xlsx_reader.h"
#include "tests/support/sheet_generator.h"
#include "tests/support/sheet_reference.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_fixture.h"

namespace rowlark {
namespace {

// The closure keeps a reference to xml, so the string must outlive the reader. The position sits
// behind a shared_ptr, so copies of the closure go on from the same byte.
xml_pull::source from(const std::string& xml) {
  auto at = std::make_shared<std::size_t>(0);
  return [&xml, at](char* buf, std::size_t cap) {
    // Once the text is used up this gives 0, with nothing copied: ten bytes read with a cap of 4
    // come as 4, 4, 2 and then 0.
    std::size_t n = std::min(cap, xml.size() - *at);
    xml.copy(buf, n, *at);
    *at += n;
    return n;
  };
}

cell_formats formats_of(const std::string& styles_xml) {
  pugi::xml_document doc;
  // EXPECT rather than ASSERT, because ASSERT_TRUE returns without a value and so fits only void
  // functions; a failed parse is recorded and the function goes on.
  EXPECT_TRUE(doc.load_string(styles_xml.c_str()));
  return read_cell_formats(doc);
}

std::vector<std::string> streamed_strings(const std::string& xml, std::size_t chunk) {
  xml_pull x(from(xml), "t.xlsx: xl/sharedStrings.xml", {}, chunk);
  return read_shared_strings_xml(x, xml.size());
}

std::vector<std::string> streamed_cells(const std::string& xml, std::size_t chunk,
                                        const std::vector<std::string>& strings,
                                        const cell_formats& formats) {
  // The workbook dies on return, so the result is made of text lines that hold nothing of the
  // sheet.
  workbook wb;
  worksheet& ws = wb.add_sheet("S");
  xml_pull x(from(xml), "t.xlsx: xl/worksheets/sheet1.xml", {}, chunk);
  read_worksheet_xml(x, xml.size(), sheet_context{strings, formats}, ws);
  return testing::cell_lines(ws);
}

// The first line where two readings part, for a message that says where.
std::string first_difference(const std::vector<std::string>& got,
                             const std::vector<std::string>& want) {
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
    if (got[i] != want[i]) return "got  " + got[i] + "\nwant " + want[i];
  // Reached when the shorter list is a prefix of the longer, so only the lengths can still differ;
  // an empty result means equal readings.
  return got.size() == want.size() ? "" : "different numbers of cells";
}

std::vector<std::size_t> chunk_sizes() {
  std::vector<std::size_t> sizes;
  // Size 1 ends a read after every byte, and the sizes up to 64 shift the cuts through short
  // tokens. Below, 65536 is 64 KiB and 65537 lies one past it.
  for (std::size_t n = 1; n <= 64; ++n) sizes.push_back(n);
  for (std::size_t n : {97, 1000, 4093, 65521, 65536, 65537}) sizes.push_back(n);
  return sizes;
}

TEST(ReaderChunks, EveryBufferSizeReadsWhatTheWholeDocumentSays) {
  testing::generated_sheet g = testing::generate_sheet({.cells = 3000, .seed = 7});
  cell_formats formats = formats_of(g.styles_xml);
  std::vector<std::string> strings = testing::reference_strings(g.sst_xml);
  std::vector<std::string> reference = testing::reference_cells(g.sheet_xml, strings, formats);
  // The reference reading is first held to what the generator expects, so that a later mismatch
  // points at the streaming reader. ASSERT_TRUE keeps the message to the first differing line
  // instead of printing both lists.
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
  std::string rows;
  std::vector<std::string> items;
  for (int r = 1; r <= 50000; ++r) {
    std::string n = std::to_string(r);
    // The texts repeat after 1000 rows, yet each row adds its own entry, so row r refers to the
    // zero-based index r - 1: row 1 to entry 0, "item 7".
    items.push_back("<t>item " + std::to_string(r * 7 % 1000) + "</t>");
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r - 1) +
            "</v></c><c r=\"B" + n + "\" t=\"n\"><v>" + std::to_string(6000 + r % 97) +
            "</v></c><c r=\"C" + n + "\" s=\"1\" t=\"n\"><v>" + std::to_string(44716 + r % 30) +
            "</v></c></row>";
  }
  testing::book_parts parts;
  parts.sheets = {{"Prices", testing::rows_xml(rows)}};
  parts.shared_strings = testing::sst_xml(items);
  // Style index 1 is the second xf, whose number format 14 is a built-in date format; that is why
  // the numbers under s="1" must come back as date_time.
  parts.styles = testing::styles_xml("", "<font/>", "<fill/><fill/>", "<border/>",
                                     "<xf/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>");
  auto path = testing::scratch_dir() / "prices.xlsx";
  testing::workbook_fixture(parts).save(path);
  auto wb = read_xlsx(path);
  const worksheet& ws = wb->sheet(0);
  ASSERT_EQ(ws.max_row(), 50000);
  int wrong = 0;
  for (int r = 1; r <= 50000; ++r) {
    bool ok = ws.value(r, 1) == cell_value{"item " + std::to_string(r * 7 % 1000)} &&
              ws.value(r, 2) == cell_value{std::int64_t{6000 + r % 97}} &&
              std::holds_alternative<date_time>(ws.value(r, 3));
    // The && counts a row only when it is wrong, and the count goes on past the three rows that
    // are printed, so the final check sees the full number.
    if (!ok && ++wrong <= 3)
      ADD_FAILURE() << "row " << r << ": " << testing::value_line(ws.value(r, 1)) << " | "
                    << testing::value_line(ws.value(r, 2)) << " | "
                    << testing::value_line(ws.value(r, 3));
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace rowlark

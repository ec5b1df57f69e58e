#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "tests/support/test_support.h"
#include "tests/support/zip_fixture.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/reader.h"
#include "xlsx/read/zip_input.h"

namespace rowlark {
namespace {

using testing::book_parts;
using testing::rows_xml;
using testing::workbook_fixture;
using testing::zip_fixture;

template <class F>
std::string failure_of(F load) {
  try {
    load();
  } catch (const xlsx_error& e) {
    return e.what();
  }
  return "(no failure)";
}

std::string failure_of_bytes(const std::string& bytes) {
  return failure_of([&] { read_xlsx_bytes(bytes, "book.xlsx"); });
}

zip_fixture plain_book(const std::string& sheet) {
  book_parts parts;
  parts.sheets = {{"S", sheet}};
  return workbook_fixture(parts);
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Chartsheets and macro sheets are not listed; without a worksheet there is nothing to compare.
TEST(XlsxReaderFailure, AWorkbookWithoutWorksheetsIsRefused) {
  EXPECT_EQ(failure_of_bytes(workbook_fixture({}).bytes()), "book.xlsx has no worksheets");
}

TEST(XlsxReaderFailure, FilesThatAreNoWorkbooksNameTheFile) {
  auto dir = testing::scratch_dir();
  std::string missing = (dir / "missing.xlsx").string();
  EXPECT_EQ(failure_of([&] { read_xlsx(missing); }), missing + ": no such file");

  write_file(dir / "text.xlsx", "just some text, not a zip");
  std::string text = (dir / "text.xlsx").string();
  EXPECT_EQ(failure_of([&] { read_xlsx(text); }), text + ": not a zip package");

  std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  write_file(dir / "locked.xlsx", ole + std::string(600, '\0'));
  std::string locked = (dir / "locked.xlsx").string();
  EXPECT_NE(
      failure_of([&] { read_xlsx(locked); }).find(locked + ": not an .xlsx package but an OLE2"),
      std::string::npos);
  EXPECT_EQ(failure_of_bytes(ole + std::string(600, '\0')).rfind("book.xlsx: not an .xlsx", 0), 0u);

  EXPECT_EQ(failure_of([&] { read_xlsx(dir); }), dir.string() + ": a folder, not a file");
}

TEST(XlsxReaderFailure, PackagesWithoutAWorkbookPart) {
  zip_fixture only_types;
  only_types.add("[Content_Types].xml", "<Types/>");
  EXPECT_EQ(failure_of_bytes(only_types.bytes()),
            "book.xlsx: no workbook part (not an .xlsx workbook)");

  zip_fixture document = plain_book(rows_xml(""));
  document.add("_rels/.rels",
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
               "relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats."
               "org/officeDocument/2006/relationships/officeDocument\" "
               "Target=\"word/document.xml\"/></Relationships>");
  document.add("word/document.xml", "<w:document xmlns:w=\"urn:w\"/>");
  EXPECT_EQ(failure_of_bytes(document.bytes()),
            "book.xlsx: word/document.xml: not a workbook part (its root is <w:document>)");

  zip_fixture lost_sheet = plain_book(rows_xml(""));
  lost_sheet.remove("xl/worksheets/sheet1.xml");
  EXPECT_EQ(failure_of_bytes(lost_sheet.bytes()),
            "book.xlsx: xl/worksheets/sheet1.xml: the part of sheet \"S\" is missing");
}

TEST(XlsxReaderFailure, MalformedXmlNamesFilePartAndOffset) {
  std::string sheet = rows_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c>");  // row never closed
  std::string msg = failure_of_bytes(plain_book(sheet).bytes());
  std::size_t at = sheet.find("</sheetData>");
  EXPECT_EQ(msg, "book.xlsx: xl/worksheets/sheet1.xml: malformed XML at offset " +
                     std::to_string(at) + " (end tag </sheetData> where </row> belongs)");

  zip_fixture bad_styles = plain_book(rows_xml(""));
  bad_styles.add("xl/styles.xml", "<styleSheet><fonts></styleSheet>");
  bad_styles.add("xl/_rels/workbook.xml.rels",
                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                 "relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats."
                 "org/officeDocument/2006/relationships/worksheet\" "
                 "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
                 "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                 "styles\" Target=\"styles.xml\"/></Relationships>");
  EXPECT_EQ(failure_of_bytes(bad_styles.bytes())
                .rfind("book.xlsx: xl/styles.xml: malformed XML at offset", 0),
            0u);

  // No entity is ever declared, whichever parser reads the part.
  std::string doctype =
      "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>";
  zip_fixture wb_doctype = plain_book(rows_xml(""));
  wb_doctype.add("xl/workbook.xml", doctype + "<workbook><sheets/></workbook>");
  EXPECT_EQ(failure_of_bytes(wb_doctype.bytes()),
            "book.xlsx: xl/workbook.xml: DOCTYPE declarations are not allowed");
  std::string sheet_doctype = failure_of_bytes(plain_book(doctype + "<worksheet/>").bytes());
  EXPECT_NE(sheet_doctype.find("xl/worksheets/sheet1.xml: malformed XML at offset 21 (DOCTYPE"),
            std::string::npos)
      << sheet_doctype;
}

TEST(XlsxReaderFailure, HostileSizesAreRefused) {
  std::string deep = "<worksheet><sheetData>";
  for (int i = 0; i < 300; ++i) deep += "<x>";
  std::string msg = failure_of_bytes(plain_book(deep).bytes());
  EXPECT_NE(msg.find("xl/worksheets/sheet1.xml: elements nested deeper than 256"),
            std::string::npos)
      << msg;

  std::string huge = rows_xml("<row r=\"1\" spans=\"" + std::string(17 << 20, '1') + "\"/>");
  msg = failure_of_bytes(plain_book(huge).bytes());
  EXPECT_NE(msg.find("is longer than 16 MiB"), std::string::npos) << msg;
}

TEST(XlsxReaderFailure, ZipLimitsStopBombs) {
  std::string zeros(4 << 20, '0');
  zip_fixture z;
  z.add("big.xml", zeros).add("small.xml", "<a/>");
  std::string bytes = z.bytes();
  {
    zip_input in(zip_input::in_memory{}, bytes, "bomb.xlsx");
    in.limits.ratio_floor = 1 << 20;
    in.limits.ratio_max = 100;
    EXPECT_EQ(failure_of([&] {
                in.read_all("big.xml");
              }).rfind("bomb.xlsx: big.xml: inflates more than 100 times its compressed size (", 0),
              0u);
  }
  {
    zip_input in(zip_input::in_memory{}, bytes, "bomb.xlsx");
    in.limits.entry_max = 1 << 20;
    EXPECT_EQ(failure_of([&] { in.read_all("big.xml"); }),
              "bomb.xlsx: big.xml: declares 4 MiB uncompressed, beyond the limit of 1 MiB");
  }
  {  // parts parsed whole are held with their tree: a smaller limit of their own
    zip_input in(zip_input::in_memory{}, bytes, "bomb.xlsx");
    in.limits.whole_part_max = 1 << 20;
    EXPECT_EQ(failure_of([&] { in.read_all("big.xml"); }),
              "bomb.xlsx: big.xml: is larger than the 1 MiB a part read whole may be");
    EXPECT_EQ(in.read_all("small.xml"), "<a/>");
  }
  {
    zip_input in(zip_input::in_memory{}, bytes, "bomb.xlsx");
    in.limits.total_max = 5 << 20;
    EXPECT_EQ(in.read_all("big.xml").size(), zeros.size());
    EXPECT_EQ(in.read_all("small.xml"), "<a/>");
    EXPECT_EQ(failure_of([&] { in.read_all("big.xml"); }),
              "bomb.xlsx: big.xml: the package inflates beyond 5 MiB in all");
  }
  zip_input in(zip_input::in_memory{}, bytes, "bomb.xlsx");
  EXPECT_TRUE(in.has("/BIG.xml"));
  EXPECT_TRUE(in.has("\\big.xml"));
  EXPECT_EQ(failure_of([&] { in.read_all("other.xml"); }),
            "bomb.xlsx: other.xml: the part is missing");
}

// The figure after `marker` in a message, such as the bytes a part had inflated when it was
// refused.
std::uint64_t figure_after(const std::string& message, const std::string& marker) {
  std::size_t at = message.find(marker);
  if (at == std::string::npos) return ~std::uint64_t{0};
  return std::stoull(message.substr(at + marker.size()));
}

// A bomb that hides its dense start in an entry whose compressed size, taken whole, gives an
// innocent ratio (about 15 here) is refused by the ratio of the bytes so far, soon after the floor.
TEST(XlsxReaderFailure, TheInflateRatioIsCheckedAsTheBytesCome) {
  std::string content(8 << 20, '0');
  std::mt19937 rng(3);
  for (int i = 0; i < (600 << 10); ++i) content += static_cast<char>(rng() & 0xFF);
  zip_fixture z;
  z.add("dense.xml", content);
  std::string bytes = z.bytes();
  zip_input in(zip_input::in_memory{}, bytes, "bomb.xlsx");
  in.limits.ratio_floor = 1 << 20;
  in.limits.ratio_max = 100;
  std::string why = failure_of([&] { in.read_all("dense.xml"); });
  EXPECT_EQ(
      why.rfind("bomb.xlsx: dense.xml: inflates more than 100 times its compressed size (", 0), 0u)
      << why;
  EXPECT_LE(figure_after(why, "size ("), (1u << 20) + (1u << 16)) << why;
  EXPECT_NE(why.find(" bytes from the first "), std::string::npos) << why;
}

// The cells a workbook stores draw on one budget; past it the file is refused at once, and a
// part whose size says it would pass it far is refused early, before its cells take the memory.
TEST(XlsxReaderFailure, AWorkbookBeyondItsCellBudgetIsRefused) {
  std::string rows;
  for (int r = 1; r <= 30; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c/><c/><c/><c/></row>";
  book_parts parts;
  parts.sheets = {{"A", rows_xml(rows)}, {"B", rows_xml(rows)}};
  std::string bytes = workbook_fixture(parts).bytes();
  EXPECT_NO_THROW(read_xlsx_bytes(bytes, "book.xlsx", {240}));
  EXPECT_EQ(failure_of([&] { read_xlsx_bytes(bytes, "book.xlsx", {239}); }),
            "book.xlsx: xl/worksheets/sheet2.xml: the workbook holds more than 239 cells, the "
            "limit for one workbook (sheet \"B\" reached row 30)");

  // 4,000,000 tiny cells, 15 bytes each: at 32 MiB the part's size tells what it would hold.
  std::string tiny;
  tiny.reserve(64 << 20);
  for (int r = 1; r <= 4000; ++r) {
    tiny += "<row>";
    for (int c = 0; c < 1000; ++c) tiny += "<c><v>0</v></c>";
    tiny += "</row>";
  }
  book_parts many;
  many.sheets = {{"Tiny", rows_xml(tiny)}};
  std::string big = workbook_fixture(many).bytes();
  std::string why = failure_of([&] { read_xlsx_bytes(big, "many.xlsx", {2500000}); });
  EXPECT_EQ(
      why.rfind("many.xlsx: xl/worksheets/sheet1.xml: sheet \"Tiny\" would hold about 3,99", 0), 0u)
      << why;
  EXPECT_NE(why.find("more than the limit of 2,500,000 cells for one workbook"), std::string::npos);
}

// A sheet whose deflated bytes were damaged, or whose CRC no longer matches them, names the part
// and the reason; neither reads as a sheet of other cells.
TEST(XlsxReaderFailure, DamagedDeflatedDataIsRefused) {
  std::string rows;
  for (int r = 1; r <= 3000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
            std::to_string(r * 7919 % 10007) + "</v></c></row>";
  const std::string good = plain_book(rows_xml(rows)).bytes();
  const std::string name = "xl/worksheets/sheet1.xml";
  const std::string prefix = "book.xlsx: " + name + ": cannot inflate the zip entry (";

  std::string wrong_crc = good;
  std::size_t central = wrong_crc.find(std::string("PK\1\2", 4));
  while (central != std::string::npos && wrong_crc.compare(central + 46, name.size(), name) != 0)
    central = wrong_crc.find(std::string("PK\1\2", 4), central + 4);
  ASSERT_NE(central, std::string::npos);
  wrong_crc[central + 16] = static_cast<char>(wrong_crc[central + 16] ^ 0x5A);
  EXPECT_EQ(failure_of_bytes(wrong_crc), prefix + "its data does not match its CRC)");

  std::string damaged = good;
  std::size_t local = damaged.find(name);  // the local header's name comes first
  ASSERT_NE(local, std::string::npos);
  for (std::size_t i = local + name.size() + 200; i < local + name.size() + 260; ++i)
    damaged[i] = static_cast<char>(damaged[i] ^ 0xFF);
  EXPECT_EQ(failure_of_bytes(damaged).rfind(prefix, 0), 0u) << failure_of_bytes(damaged);
}

TEST(XlsxReaderFailure, TwoEntriesForOnePartAreAmbiguous) {
  zip_fixture z = plain_book(rows_xml(""));
  z.add("xl/worksheets/Sheet1.xml", rows_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
  EXPECT_EQ(failure_of_bytes(z.bytes()).rfind("book.xlsx: zip entries \"", 0), 0u);
}

}  // namespace
}  // namespace rowlark

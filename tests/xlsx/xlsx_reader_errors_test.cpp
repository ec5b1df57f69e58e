#include <gtest/gtest.h>

#ifndef _WIN32
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "tests/support/string_source.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_fixture.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/reader.h"
#include "xlsx/read/sheet.h"
#include "xlsx/read/styles.h"
#include "xlsx/read/zip_input.h"

namespace rowlark {
namespace {

using testing::book_parts;
using testing::rows_xml;
using testing::sst_xml;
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

// A shared-text reference must be a plain index of the table; anything else names the cell, in a
// sheet read on threads as well, instead of reading as an empty cell.
TEST(XlsxReaderFailure, ASharedTextIndexThatIsNoPlainIndexNamesTheCell) {
  auto book = [](const std::string& index, int rows, const std::vector<std::string>& items) {
    std::string xml;
    for (int r = 1; r <= rows; ++r) {
      std::string n = std::to_string(r);
      xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
             "\" t=\"s\"><v>" + (r == rows ? index : "1") + "</v></c></row>";
    }
    book_parts parts;
    parts.sheets = {{"S", rows_xml(xml)}};
    if (!items.empty()) parts.shared_strings = sst_xml(items);
    return workbook_fixture(parts).bytes();
  };
  const std::vector<std::string> two = {"<t>a</t>", "<t>b</t>"};
  const std::string table = "which is no index of the workbook's 2 shared texts (0 ... 1)";
  for (const std::string index : {"-1", "2", "4294967296", "18446744073709551616", "abc", " 0",
                                  "0.0", "1e0", "+1", "0x1", ""}) {
    EXPECT_EQ(failure_of_bytes(book(index, 3, two)),
              "book.xlsx: xl/worksheets/sheet1.xml: cell B3 refers to shared text \"" + index +
                  "\", " + table)
        << index;
  }
  // 60,000 rows are read in pieces on threads, which number their rows from where they start.
  EXPECT_EQ(
      failure_of_bytes(book("7", 60000, two)),
      "book.xlsx: xl/worksheets/sheet1.xml: cell B60000 refers to shared text \"7\", " + table);
  EXPECT_EQ(failure_of_bytes(book("0", 1, {})),
            "book.xlsx: xl/worksheets/sheet1.xml: cell B1 refers to shared text \"0\", which the "
            "workbook does not have (it has no shared texts)");
  auto wb = read_xlsx_bytes(book("0", 60000, two), "book.xlsx");
  EXPECT_EQ(wb->sheet(0).value(60000, 2), cell_value{std::string("a")});
  EXPECT_EQ(wb->sheet(0).value(59999, 2), cell_value{std::string("b")});
}

// A shared text is held once however many cells hold it, but counts for each against the bytes of
// text a workbook may hold (64 a cell of its limit), so that the rows' keys and the report, which
// take it for each cell, stay bounded too.
TEST(XlsxReaderFailure, ASharedTextCountsForEveryCellThatHoldsIt) {
  const std::string big(64 << 10, 'x');
  std::string row;
  for (int c = 0; c < 200; ++c) row += "<c t=\"s\"><v>0</v></c>";
  book_parts parts;
  parts.sheets = {
      {"S", rows_xml("<row r=\"1\"><c><v>1</v></c></row><row r=\"2\">" + row + "</row>")}};
  parts.shared_strings = sst_xml({"<t>" + big + "</t>"});
  const std::string bytes = workbook_fixture(parts).bytes();
  auto wb = read_xlsx_bytes(bytes, "book.xlsx", {205 << 10});  // 13,434,880 bytes of text
  const worksheet& ws = wb->sheet(0);
  const cell_text& first = std::get<cell_text>(ws.value(2, 1));
  EXPECT_EQ(first.view(), big);
  EXPECT_EQ(std::get<cell_text>(ws.value(2, 200)).data(), first.data());  // one buffer for all
  EXPECT_EQ(failure_of([&] { read_xlsx_bytes(bytes, "book.xlsx", {100000}); }),
            "book.xlsx: xl/worksheets/sheet1.xml: the workbook's cells hold more than 6,400,000 "
            "bytes of text, the limit for one workbook (sheet \"S\" reached row 2; a shared text "
            "counts for every cell that holds it)");
}

// The shared-text table draws on the cell budget as it is read, and a table that leaves no room
// for a cell, or holds more bytes of text than the workbook may, is refused naming its part.
TEST(XlsxReaderFailure, ASharedTextTableBeyondTheBudgetNamesItsPart) {
  book_parts parts;
  parts.sheets = {{"S", rows_xml("<row r=\"1\"><c t=\"s\"><v>4</v></c></row>")}};
  parts.shared_strings = sst_xml(
      {"<t>" + std::string(200, 'a') + "</t>", "<t>b</t>", "<t>c</t>", "<t>d</t>", "<t>e</t>"});
  const std::string bytes = workbook_fixture(parts).bytes();
  EXPECT_NO_THROW(read_xlsx_bytes(bytes, "book.xlsx", {8}));
  EXPECT_EQ(failure_of([&] { read_xlsx_bytes(bytes, "book.xlsx", {5}); }),
            "book.xlsx: xl/sharedStrings.xml: holds 5 shared texts or more, the limit of 5 cells "
            "for one workbook, which leaves no room for its cells");
  EXPECT_EQ(failure_of([&] { read_xlsx_bytes(bytes, "book.xlsx", {3}); }),
            "book.xlsx: xl/sharedStrings.xml: its shared texts hold more than 192 bytes, the "
            "limit of text for one workbook");
}

// XML that makes no cells (padding between rows, say) draws on a floor alone; a sheet whose
// cells need its bytes reads to its end. The refusal comes as the floor is passed, not at the end.
TEST(XlsxReaderFailure, XmlBeyondWhatTheCellsCanNeedIsRefused) {
  std::string cells, padding;
  for (int r = 1; r <= 200000; ++r)
    cells += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r) + "</v></c></row>";
  padding = "<row r=\"1\"><c><v>1</v></c></row>";
  for (int i = 0; i < 16 << 10; ++i) padding += "<pad/>" + std::string(1018, ' ');
  for (const auto& [rows, refused] : {std::pair{cells, false}, std::pair{padding, true}}) {
    const std::string xml = rows_xml(rows);
    shared_texts strings;
    cell_formats formats;
    cell_budget budget{default_max_cells};
    budget.xml_floor = 4 << 20;  // the cells are counted 65,536 at a time
    budget.xml_per_cell = 64;
    sheet_context ctx{strings, formats, false, &budget};
    workbook wb;
    const std::string where = "pad.xlsx: xl/worksheets/sheet1.xml";
    const std::string why = failure_of([&] {
      read_worksheet_stream(testing::string_source(xml), where, xml.size(), ctx, wb.add_sheet("S"),
                            piece_plan{});
    });
    if (!refused) {
      EXPECT_EQ(why, "(no failure)");
      EXPECT_GT(budget.xml_read, std::uint64_t{4} << 20);
      continue;
    }
    EXPECT_EQ(why.rfind("pad.xlsx: xl/worksheets/sheet1.xml: the workbook's parts inflate to ", 0),
              0u)
        << why;
    EXPECT_NE(why.find(" bytes of XML for 1 cell read so far, more than its cells can need "
                       "(4194304 bytes and 64 more a cell, besides the bytes of their texts)"),
              std::string::npos)
        << why;
    EXPECT_LE(budget.xml_read, std::uint64_t{5} << 20);
  }
}

// A worksheet relationship that points at another kind of part, the workbook part itself say, is
// a damaged package, not an empty sheet.
TEST(XlsxReaderFailure, ASheetThatIsNoWorksheetIsRefused) {
  zip_fixture z = plain_book(rows_xml(""));
  z.add("xl/worksheets/sheet1.xml", "<workbook xmlns=\"" + std::string(testing::main_ns) +
                                        "\"><sheets><sheet name=\"S\" sheetId=\"1\"/></sheets>"
                                        "</workbook>");
  EXPECT_EQ(failure_of_bytes(z.bytes()),
            "book.xlsx: xl/worksheets/sheet1.xml: sheet \"S\" is no worksheet: the part's root "
            "element is <workbook>, not <worksheet>");
}

std::string styled_book(const std::string& styles) {
  book_parts parts;
  parts.sheets = {{"S", rows_xml("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row>")}};
  parts.styles = styles;
  return workbook_fixture(parts).bytes();
}

// Font names and number format codes longer than Excel holds (31 and 255 characters, counted as
// UTF-16 units) are refused, naming the part and the start of the text; at the limit they read.
TEST(XlsxReaderFailure, NamesAndCodesLongerThanExcelHoldsAreRefused) {
  auto font_named = [](const std::string& name) {
    return styled_book(testing::styles_xml("", "<font/><font><name val=\"" + name + "\"/></font>",
                                           "<fill/>", "<border/>", "<xf/><xf fontId=\"1\"/>"));
  };
  auto code = [](const std::string& c) {
    return styled_book(testing::styles_xml("<numFmt numFmtId=\"164\" formatCode=\"" + c + "\"/>",
                                           "<font/>", "<fill/>", "<border/>",
                                           "<xf/><xf numFmtId=\"164\"/>"));
  };
  std::string accents, faces;
  for (int i = 0; i < 31; ++i) accents += "\xC3\xA9";        // é: one unit each
  for (int i = 0; i < 16; ++i) faces += "\xF0\x9F\x98\x80";  // U+1F600: two units each
  EXPECT_NO_THROW(read_xlsx_bytes(font_named(std::string(31, 'F')), "book.xlsx"));
  EXPECT_NO_THROW(read_xlsx_bytes(font_named(accents), "book.xlsx"));
  EXPECT_NO_THROW(read_xlsx_bytes(code(std::string(255, '0')), "book.xlsx"));
  EXPECT_EQ(failure_of_bytes(font_named(std::string(1 << 20, 'F'))),
            "book.xlsx: xl/styles.xml: a font name \"" + std::string(32, 'F') +
                "...\" is 1,048,576 characters long, more than the 31 Excel allows");
  EXPECT_EQ(failure_of_bytes(font_named(faces)),
            "book.xlsx: xl/styles.xml: a font name \"" + faces.substr(0, 32) +
                "...\" is 32 characters long, more than the 31 Excel allows");
  EXPECT_EQ(failure_of_bytes(code("0." + std::string(300, '0'))),
            "book.xlsx: xl/styles.xml: a number format code \"0." + std::string(30, '0') +
                "...\" is 302 characters long, more than the 255 Excel allows");
}

// The styles part has a budget of its own: items and bytes as they are read, a cell format
// charged for the style it becomes, and the bytes of the fonts, fills and number formats as they
// are copied into each. A million <xf/> are refused a quarter of the way in.
TEST(XlsxReaderFailure, AStylesPartBeyondItsBudgetIsRefused) {
  std::string fonts, xfs;
  for (std::uint64_t i = 0; i <= styles_budget::max_items; ++i) fonts += "<font/>", xfs += "<xf/>";
  EXPECT_EQ(failure_of_bytes(
                styled_book(testing::styles_xml("", fonts, "<fill/>", "<border/>", "<xf/><xf/>"))),
            "book.xlsx: xl/styles.xml: states more than 1,048,576 items (cell formats, fonts, "
            "fills, borders, number formats, gradient stops ...), the limit for a styles part");
  EXPECT_EQ(failure_of_bytes(
                styled_book(testing::styles_xml("", "<font/>", "<fill/>", "<border/>", xfs))),
            "book.xlsx: xl/styles.xml: its cell formats would take more than 256 MiB (252,292 "
            "items read), the limit for a styles part");

  // 40,000 stops of 24 bytes in one fill, used by 1,000 formats: 960 MB once copied into each.
  std::string stops;
  for (int i = 0; i < 40000; ++i) stops += "<stop position=\"0\"><color rgb=\"FF000000\"/></stop>";
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "<xf fillId=\"1\"/>";
  const std::string why = failure_of_bytes(styled_book(testing::styles_xml(
      "", "<font/>", "<fill/><fill><gradientFill>" + stops + "</gradientFill></fill>", "<border/>",
      many)));
  EXPECT_EQ(
      why.rfind("book.xlsx: xl/styles.xml: its cell formats would take more than 256 MiB (", 0), 0u)
      << why;
}

#ifndef _WIN32
// The address space this process takes now, from /proc/self/status.
std::uint64_t address_space() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) << 10;
  return 0;
}

// Reads a table of 100,000 texts of 1,000 bytes (100 MB) with 64 MiB more address space than the
// process takes, and prints why it failed. Large blocks are given back to the system when freed,
// so that the fixture's leave no room behind.
[[noreturn]] void read_with_little_memory() {
  mallopt(M_MMAP_THRESHOLD, 1 << 17);
  std::string bytes;
  {
    book_parts parts;
    parts.sheets = {{"S", rows_xml("<row r=\"1\"><c t=\"s\"><v>0</v></c></row>")}};
    const std::string item = "<si><t>" + std::string(1000, 'a') + "</t></si>";
    parts.shared_strings = "<sst xmlns=\"" + std::string(testing::main_ns) + "\">";
    parts.shared_strings.reserve(100000 * item.size() + 100);
    for (int i = 0; i < 100000; ++i) parts.shared_strings += item;
    parts.shared_strings += "</sst>";
    bytes = workbook_fixture(parts).level(1).bytes();
  }
  const rlim_t room = address_space() + (std::uint64_t{64} << 20);
  rlimit lim{room, room};
  std::string why = setrlimit(RLIMIT_AS, &lim) == 0 ? failure_of_bytes(bytes) : "(no limit)";
  std::fprintf(stderr, "[%s]\n", why.c_str());
  std::fflush(stderr);
  _exit(0);
}

// Out of memory names the file and the part being read, in a process of its own: the heap other
// tests left would give it room.
TEST(XlsxReaderFailure, OutOfMemoryNamesTheFileAndThePart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(read_with_little_memory(), ::testing::ExitedWithCode(0),
              "\\[not enough memory to read book\\.xlsx: xl/sharedStrings\\.xml\\]");
}
#else
TEST(XlsxReaderFailure, OutOfMemoryNamesTheFileAndThePart) {
  GTEST_SKIP() << "the address space of a process is limited through POSIX setrlimit";
}
#endif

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

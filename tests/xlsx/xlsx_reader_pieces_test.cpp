// Rows read in pieces on threads read exactly as one reading from start to end: the same cells,
// or the same error, whatever falls at a cut (a comment, CDATA, unnumbered rows, a misfiled
// cell, a malformed row, the budget's end), and regular sheets are read in pieces to their end.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/package_reference.h"
#include "tests/support/sheet_generator.h"
#include "tests/support/sheet_reference.h"
#include "tests/support/string_source.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/sheet.h"
#include "xlsx/read/styles.h"

namespace rowlark {
namespace {

// Both kinds of reading get this same source name, so that their error texts can be compared word
// for word. The budget test spells it out again in its expected message.
const char* const where = "t.xlsx: xl/worksheets/sheet1.xml";

struct reading {
  std::vector<std::string> lines;  // the cells, or the error alone
  // Set once the read in pieces returns; a plain reading, or an error thrown on the way, leaves it
  // 0.
  std::uint64_t pieces_end = 0;
  std::uint64_t cells_charged = 0;
};

struct setup {
  std::vector<std::string> strings;
  cell_formats formats;
  // All bits set, the largest 64-bit value, so that a case which names no limit does not run out
  // of cells.
  std::uint64_t max_cells = ~std::uint64_t{0};
};

// A null `plan` selects the plain reading from start to end. Each call makes its own workbook and
// budget, so that neither cells nor charges carry over from one reading to the next.
reading read_with(const std::string& xml, const setup& s, const piece_plan* plan) {
  workbook wb;
  worksheet& ws = wb.add_sheet("S");
  cell_budget budget{s.max_cells};
  sheet_context ctx{s.strings, s.formats, false, &budget};
  reading out;
  try {
    if (plan) {
      out.pieces_end =
          read_worksheet_stream(testing::string_source(xml), where, xml.size(), ctx, ws, *plan);
    } else {
      xml_pull x(testing::string_source(xml), where);
      read_worksheet_xml(x, xml.size(), ctx, ws);
    }
    out.lines = testing::cell_lines(ws);
  } catch (const xlsx_error& e) {
    // The error replaces the cells as the single line, so a sheet that broke off halfway is
    // compared by its message and not by the cells stored before it.
    out.lines = {std::string("error: ") + e.what()};
  }
  // Taken outside the try block, so that a reading that failed reports its charges too.
  out.cells_charged = budget.used;
  return out;
}

// Serves the failure message alone. The common length is compared first: three lines against five
// with the same first three give "different numbers of lines".
std::string first_difference(const std::vector<std::string>& got,
                             const std::vector<std::string>& want) {
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
    if (got[i] != want[i]) return "got  " + got[i] + "\nwant " + want[i];
  return got.size() == want.size() ? "" : "different numbers of lines";
}

// The other limits scale with the piece size: tiny(3, 300) allows a piece to grow to 19,200 bytes
// and 2,400 bytes to be in flight.
piece_plan tiny(unsigned threads, std::size_t bytes) {
  return {.threads = threads,
          .piece_bytes = bytes,
          .max_piece_bytes = 64 * bytes,
          .in_flight_bytes = 8 * bytes};
}

// Reads `xml` in pieces under several plans and expects what one reading finds; returns the
// least offset the pieces reached.
std::uint64_t expect_as_one_reading(const std::string& xml, const setup& s) {
  reading one = read_with(xml, s, nullptr);
  // Starts at the largest offset possible, so that the minimum over the plans comes out right.
  std::uint64_t least = xml.size();
  for (piece_plan plan : {tiny(3, 300), tiny(8, 1000), tiny(4, 20000)}) {
    SCOPED_TRACE("pieces of " + std::to_string(plan.piece_bytes) + " bytes on " +
                 std::to_string(plan.threads) + " threads");
    reading pieces = read_with(xml, s, &plan);
    EXPECT_TRUE(pieces.lines == one.lines) << first_difference(pieces.lines, one.lines);
    // An error is exactly one line. The charges are compared just above that size, so two readings
    // that fail alike need not have charged the same number of cells by then.
    if (one.lines.size() > 1) {
      EXPECT_EQ(pieces.cells_charged, one.cells_charged);
    }
    // A plan that ended in an error counts as 0 here, so a caller that asks for a high offset also
    // asks that no plan failed.
    least = std::min(least, pieces.pieces_end);
  }
  return least;
}

const char* const head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<sheetData>";
// A merged range follows the rows, so the sheet has something left to read after its row data
// closes.
const char* const tail =
    "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/>"
    "</mergeCells></worksheet>";

// `rows` plain rows of five cells; `odd(r)` may put something else in row r's place.
std::string sheet(int rows, const std::function<std::string(int)>& odd = nullptr) {
  std::string x = head;
  for (int r = 1; r <= rows; ++r) {
    std::string special = odd ? odd(r) : "";
    // An empty string keeps the plain row. Anything else goes in as it stands and may be several
    // elements, loose text or broken XML.
    if (!special.empty()) {
      x += special;
      continue;
    }
    x += "<row r=\"" + std::to_string(r) + "\">";
    for (char c : std::string("ABCDE"))
      x += std::string("<c r=\"") + c + std::to_string(r) + "\"><v>" + std::to_string(r * 10) +
           "</v></c>";
    x += "</row>";
  }
  return x + tail;
}

TEST(ReaderPieces, GeneratedSheetsReadAsOneReadingAndInPiecesToTheirEnd) {
  for (unsigned seed : {3u, 4u, 5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testing::generated_sheet g =
        testing::generate_sheet({.cells = 20000, .seed = seed, .columns = 12});
    setup s{testing::reference_strings(g.sst_xml), testing::reference_formats(g.styles_xml)};
    std::uint64_t reached = expect_as_one_reading(g.sheet_xml, s);
    // The offset is the least of the three plans, so each of them has to get through nine tenths
    // of the sheet in pieces.
    EXPECT_GT(reached, g.sheet_xml.size() * 9 / 10);
    // The plain reading is held against the generator's own list, because two readings that go
    // wrong in the same way would still agree with each other.
    EXPECT_TRUE(read_with(g.sheet_xml, s, nullptr).lines == g.expected);
  }
}

TEST(ReaderPieces, WhateverFallsAtACutReadsAsOneReading) {
  struct odd_case {
    const char* name;
    std::function<std::string(int)> row;
    // False leaves the offset unchecked; it does not demand that the pieces stop early.
    bool read_to_end;  // the pieces go on past it
  };
  // A plain row with a four-digit number takes 165 bytes, so a 300-byte piece covers about two
  // rows and a 20,000-byte piece about 120. With 3000 rows, cuts fall near every kind of oddity.
  const std::vector<odd_case> cases = {
      {"a comment holding rows",
       [](int r) {
         // The second row tag in the comment is never closed, so taking the comment's text for
         // rows would also upset the nesting of what follows.
         return r == 700 ? "<!-- <row r=\"1\"><c><v>9</v></c></row> <row r=\"2\"> -->" : "";
       },
       false},
      {"CDATA holding a row tag",
       [](int r) {
         return r % 500 == 0 ? "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
                                   "\" t=\"str\"><v><![CDATA[x<row r=\"3\">y]]></v></c></row>"
                             : "";
       },
       false},
      {"unnumbered rows without references",
       [](int r) {
         // The first ten rows keep their numbers. A piece that starts later finds neither row
         // numbers nor cell references and depends on the count of the rows before it.
         return r > 10 ? "<row><c><v>" + std::to_string(r) + "</v></c><c t=\"b\"><v>1</v></c></row>"
                       : "";
       },
       true},
      {"unnumbered rows whose cells say where they are",
       [](int r) {
         // The references agree with the count: the row after row 10 holds B11.
         return r > 10 ? "<row><c r=\"B" + std::to_string(r) + "\"><v>1</v></c></row>" : "";
       },
       true},
      // A comment longer than any piece puts a cut right before row 1001, so that a piece
      // starts with rows it cannot number on its own, whose cells disagree with the rows above.
      {"unnumbered rows whose cells say otherwise",
       [](int r) {
         std::string comment = r == 1001 ? "<!--" + std::string(25000, '-') + " -->" : "";
         // Counting from row 1000 makes this row 1001, while its cell says B1004; the rows after
         // it are three off in the same way.
         return r > 1000 ? comment + "<row><c r=\"B" + std::to_string(r + 3) +
                               "\"><v>1</v></c><c><v>2</v></c></row>"
                         : "";
       },
       false},
      {"a cell filed under another row",
       [](int r) { return r == 900 ? "<row r=\"900\"><c r=\"C4\"><v>7</v></c></row>" : ""; },
       false},
      {"rows in reverse order",
       [](int r) {
         // The first row written is 3000 and the last is 1, so each piece holds lower row numbers
         // than the one before.
         return "<row r=\"" + std::to_string(3001 - r) + "\"><c r=\"A" + std::to_string(3001 - r) +
                "\"><v>" + std::to_string(r) + "</v></c></row>";
       },
       true},
      {"an unclosed cell",
       [](int r) { return r == 1500 ? "<row r=\"1500\"><c r=\"A1500\"><v>1</v></row>" : ""; },
       false},
      {"a bad byte before a row", [](int r) { return r == 1200 ? "\xE3<row r=\"1200\"/>" : ""; },
       false},
      {"an unknown entity",
       [](int r) {
         return r == 2000 ? "<row r=\"2000\"><c t=\"str\"><v>&nope;</v></c></row>" : "";
       },
       false},
      {"rows counted past the last row of a sheet",
       [](int r) {
         // The unnumbered row after 1048575 is 1048576, the last a sheet can have; the next one,
         // at r = 1002, has no place left.
         return r == 1000 ? "<row r=\"1048575\"/>" : r > 1000 ? "<row><c><v>1</v></c></row>" : "";
       },
       false},
      {"a second sheetData",
       [](int r) { return r == 2500 ? "</sheetData><sheetData><row><c><v>5</v></c></row>" : ""; },
       false},
      {"empty rows and rows of nothing but white space",
       [](int r) {
         return r % 3 == 0 ? "<row r=\"" + std::to_string(r) + "\" ht=\"20\"/>\n  " : "";
       },
       true},
  };
  for (const odd_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = sheet(3000, c.row);
    std::uint64_t reached = expect_as_one_reading(xml, setup{});
    if (c.read_to_end) {
      EXPECT_GT(reached, xml.size() * 9 / 10);
    }
  }
}

TEST(ReaderPieces, TheBudgetRunsOutWhereOneReadingSaysSo) {
  std::string xml = sheet(3000);
  // The sheet holds 15,000 cells, five to a row: 5000 is used up exactly at the end of row 1000,
  // 14999 is one short, and 15000 just suffices.
  for (std::uint64_t limit : {1ull, 4999ull, 5000ull, 12345ull, 14999ull, 15000ull}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    expect_as_one_reading(xml, setup{{}, {}, limit});
  }
  // Rows 1 to 2469 take 12,345 cells, so the first cell over the limit is in row 2470, the row the
  // message names.
  reading refused = read_with(xml, setup{{}, {}, 12345}, nullptr);
  EXPECT_EQ(refused.lines.front(),
            "error: t.xlsx: xl/worksheets/sheet1.xml: the workbook holds more than 12,345 cells, "
            "the limit for one workbook (sheet \"S\" reached row 2,470)");
}

TEST(ReaderPieces, PrefixedRowsAreCutWhereTheirSheetDataIs) {
  std::string xml = sheet(2000);
  for (std::string from : {"<sheetData>", "</sheetData>"}) {
    // A closing tag takes its prefix after the slash. Each of the two tags occurs once, so one
    // replacement is enough.
    std::string to = from[1] == '/' ? "</x:sheetData>" : "<x:sheetData>";
    xml.replace(xml.find(from), from.size(), to);
  }
  for (std::string tag : {"<row ", "</row>", "<c ", "</c>", "<v>", "</v>"}) {
    std::string prefixed = tag[1] == '/' ? "</x:" + tag.substr(2) : "<x:" + tag.substr(1);
    // Going on behind the replaced text keeps the search moving forward. The blank in "<row " and
    // "<c " makes them match just the opening tags with attributes.
    for (std::size_t at = 0; (at = xml.find(tag, at)) != std::string::npos; at += prefixed.size())
      xml.replace(at, tag.size(), prefixed);
  }
  // The prefix is bound to the same namespace as the default one, so prefixed rows and the
  // unprefixed worksheet element belong to one vocabulary. The 11 characters replaced are
  // "<worksheet " with its blank.
  xml.replace(xml.find("<worksheet "), 11,
              "<worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" ");
  EXPECT_GT(expect_as_one_reading(xml, setup{}), xml.size() * 9 / 10);
}

}  // namespace
}  // namespace rowlark

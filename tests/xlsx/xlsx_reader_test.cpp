/*
 * Builds small workbooks from XML parts, reads them back and compares values, styles, extent,
 * widths and error messages with what the parts say. Table-driven tests turn a list of cases into
 * rows of column A and check the same list against the sheet, so a case's position in the list is
 * its row. Most packages go through a file and a validity check first; those that break the schema
 * on purpose are read from bytes in memory. Two style sheets are shared, and the cells pick
 * formats from them by position, which ties the order of their entries to the tests.
 */
#include "xlsx/read/reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/test_support.h"
#include "tests/support/zip_fixture.h"
#include "xlsx/model/cell_ref.h"
#include "xlsx/model/xlsx_error.h"

namespace rowlark {
namespace {

using testing::book_parts;
using testing::rows_xml;
using testing::sheet_xml;
using testing::sst_xml;
using testing::styles_xml;
using testing::workbook_fixture;

// Saves the package, checks that it is a valid workbook, and reads it back from the file.
std::unique_ptr<workbook> load(const book_parts& parts) {
  // The file has the same name on every call, so a test should be done with one package before it
  // loads the next from the same directory.
  auto path = testing::scratch_dir() / "book.xlsx";
  workbook_fixture(parts).save(path);
  // A failed check is recorded but does not stop the test, so the reader still runs and its result
  // shows beside the verdict on the package.
  EXPECT_TRUE(testing::xlsx_valid(path));
  return read_xlsx(path);
}

// `cells` goes in unescaped and must be complete XML elements.
std::string row(int r, const std::string& cells) {
  return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";
}

// The text continues an open tag, so it has to bring its own ">" and, before an attribute, a
// blank. In row 9, ` t="b"><v>1</v>` becomes `<c r="A9" t="b"><v>1</v></c>`.
struct value_case {
  std::string cell;  // attributes and children of <c r="An">
  cell_value expected;
};

// One case per row in column A.
std::string case_rows(const std::vector<value_case>& cases) {
  std::string rows;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // List indices start at 0 and sheet rows at 1; expect_values makes the same shift.
    std::string r = std::to_string(i + 1);
    rows += row(static_cast<int>(i + 1), "<c r=\"A" + r + "\"" + cases[i].cell + "</c>");
  }
  return rows;
}

// Must get the list that case_rows got. On a mismatch the cell's own XML is printed, which
// identifies the case without counting rows.
void expect_values(const worksheet& ws, const std::vector<value_case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(ws.value(static_cast<int>(i + 1), 1), cases[i].expected) << "<c" << cases[i].cell;
}

// A cell's s attribute is the position of an xf here, given in the comments at the right. Add new
// formats at the end: the cases use these numbers, and the test of hostile indices takes 13 to be
// the first one beyond the list. Ids from 164 up are defined by the numFmt elements; 14, 21, 31,
// 45, 46 and 47 are built in and have no format code in the file.
const std::string numbers_and_dates = styles_xml(
    "<numFmt numFmtId=\"164\" formatCode=\"yyyy/mm/dd hh:mm\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"0.00\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"&quot;d&quot;0\"/>"
    "<numFmt numFmtId=\"168\" formatCode=\"[$-411]ge.m.d\"/>"
    "<numFmt numFmtId=\"169\" formatCode=\"\\d0_m[Red]\"/>",
    "<font><sz val=\"11\"/><name val=\"Calibri\"/></font>",
    "<fill><patternFill patternType=\"none\"/></fill>",
    "<border><left/><right/><top/><bottom/><diagonal/></border>",
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"     // 0
    "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"    // 1
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"   // 2
    "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"   // 3
    "<xf numFmtId=\"166\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"   // 4
    "<xf numFmtId=\"167\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"   // 5
    "<xf numFmtId=\"168\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"   // 6
    "<xf numFmtId=\"31\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"    // 7
    "<xf numFmtId=\"46\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"    // 8
    "<xf numFmtId=\"169\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"   // 9
    "<xf numFmtId=\"21\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"    // 10
    "<xf numFmtId=\"45\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"    // 11
    "<xf numFmtId=\"47\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>");  // 12

TEST(XlsxReader, ValueKindsFollowWhatTheCellStores) {
  // A cell with t="s" names one of these by its index from 0. In entry 1 the two runs are joined
  // and the phonetic text is left out. In entry 2, _x000D_ is a carriage return, _x005F_ is an
  // underscore that keeps the following x0041_ from being read as an escape, and the last two
  // escapes are the surrogate halves of one emoji.
  std::vector<std::string> strings = {
      "<t>plain</t>",
      "<r><rPr><b/></rPr><t>漢</t></r><r><t xml:space=\"preserve\">字 </t></r>"
      "<rPh sb=\"0\" eb=\"2\"><t>カンジ</t></rPh><phoneticPr fontId=\"0\"/>",
      "<t>a_x000D_b_x005F_x0041_ _xD83D__xDE00_</t>",
      "<t/>",
      "<t>ふりがな</t><rPh sb=\"0\" eb=\"1\"><t>フ</t></rPh>",
  };
  // The way a number is written decides its expected type: 42 is an integer, while 1.0 and 1E3 are
  // doubles although their values are whole. 9223372036854775808 is one more than a signed 64-bit
  // integer can hold and is expected as a double. Under t="str" the text 42x stays text, and a
  // formula counts by its cached value, not by its expression.
  std::vector<value_case> cases = {
      {"><v>42</v>", std::int64_t{42}},
      {"><v>-7</v>", std::int64_t{-7}},
      {"><v>9223372036854775807</v>", std::int64_t{INT64_MAX}},
      {"><v>9223372036854775808</v>", 9223372036854775808.0},
      {"><v>3.5</v>", 3.5},
      {"><v>1.0</v>", 1.0},
      {"><v>1E3</v>", 1000.0},
      {" t=\"n\"><v>-0.25</v>", -0.25},
      {" t=\"b\"><v>1</v>", true},
      {" t=\"b\"><v>0</v>", false},
      {" t=\"e\"><f>1/0</f><v>#DIV/0!</v>", std::string("#DIV/0!")},
      {" t=\"e\"><v>#N/A</v>", std::string("#N/A")},
      {" t=\"s\"><v>0</v>", std::string("plain")},
      {" t=\"s\"><v>1</v>", std::string("漢字 ")},
      {" t=\"s\"><v>2</v>", std::string("a\rb_x0041_ 😀")},
      {" t=\"s\"><v>3</v>", std::string()},  // a text of no characters is still a text
      {" t=\"s\"><v>4</v>", std::string("ふりがな")},
      {" t=\"str\"><f>A1&amp;\"x\"</f><v>42x</v>", std::string("42x")},
      {" t=\"inlineStr\"><is><t>inline _x0009_tab</t></is>", std::string("inline \ttab")},
      {" t=\"str\"><f>\"\"</f><v></v>", std::string()},
      {" t=\"inlineStr\"><is><t/></is>", std::string()},
      {"><f>1+1</f>", cell_value{}},  // a formula without a cached value
      {" s=\"4\">", cell_value{}},    // formatting only
  };
  book_parts parts;
  parts.sheets = {{"Values", rows_xml(case_rows(cases))}};
  parts.shared_strings = sst_xml(strings);
  parts.styles = numbers_and_dates;
  auto wb = load(parts);
  // An ASSERT, because the lines below take sheet 0 and make no sense without it.
  ASSERT_EQ(wb->sheet_count(), 1u);
  EXPECT_EQ(wb->sheet(0).title(), "Values");
  expect_values(wb->sheet(0), cases);
}

TEST(XlsxReader, DateFormatsMakeDatesAndTimes) {
  // The serial counts days and its fraction is the time of day, so 44197.5 is noon on 1 January
  // 2021. The same 44197 stays an integer when its format shows no date. Times come out in whole
  // milliseconds: 0.00001157407 of a day is 999.9996 ms and gives one second, and the fraction of
  // 44197.0000000104 is about 0.9 ms and gives 1000 microseconds. Numbers beyond either end of the
  // calendar remain numbers.
  std::vector<value_case> cases = {
      {" s=\"1\"><v>44197</v>", date_time{2021, 1, 1}},
      {" s=\"2\"><v>44197.5</v>", date_time{2021, 1, 1, 12, 0, 0, 0}},
      {" s=\"3\"><v>1.5</v>", 1.5},                      // elapsed time stays a number
      {" s=\"4\"><v>44197</v>", std::int64_t{44197}},    // no date letters
      {" s=\"5\"><v>44197</v>", std::int64_t{44197}},    // the d is quoted
      {" s=\"9\"><v>44197</v>", std::int64_t{44197}},    // escaped, padded, bracketed
      {" s=\"6\"><v>44197</v>", date_time{2021, 1, 1}},  // Japanese era format
      {" s=\"7\"><v>44197</v>", date_time{2021, 1, 1}},  // East Asian built-in id
      {" s=\"8\"><v>1.25</v>", 1.25},  // built-in 46, "[h]:mm:ss": elapsed time as well
      {" s=\"11\"><v>0.25</v>", time_of_day{6, 0, 0, 0}},  // 45, "mm:ss"
      {" s=\"12\"><v>0.5</v>", time_of_day{12, 0, 0, 0}},  // 47, "mmss.0"
      {" s=\"10\"><v>0.25</v>", time_of_day{6, 0, 0, 0}},
      {" s=\"10\"><v>0</v>", time_of_day{}},
      {" s=\"10\"><v>0.00001157407</v>", time_of_day{0, 0, 1, 0}},  // 999.9996 ms
      {" s=\"2\"><v>44197.0000000104</v>", date_time{2021, 1, 1, 0, 0, 0, 1000}},
      {" s=\"1\"><v>1</v>", date_time{1900, 1, 1}},
      {" s=\"1\"><v>59</v>", date_time{1900, 2, 28}},
      {" s=\"1\"><v>60</v>", date_time{1900, 2, 28}},  // the 29 February that never was
      {" s=\"1\"><v>61</v>", date_time{1900, 3, 1}},
      {" s=\"1\"><v>2958465</v>", date_time{9999, 12, 31}},
      {" s=\"1\"><v>2958466</v>", std::int64_t{2958466}},  // no calendar date
      {" s=\"1\"><v>-1</v>", std::int64_t{-1}},
  };
  book_parts parts;
  parts.sheets = {{"Dates", rows_xml(case_rows(cases))}};
  parts.styles = numbers_and_dates;
  auto wb = load(parts);
  const worksheet& ws = wb->sheet(0);
  expect_values(ws, cases);
  // Row 1 uses built-in id 14, whose code is not in the file, so the reader has to supply it; the
  // same goes for id 31 in row 8. Row 2 shows a code taken from the file.
  EXPECT_EQ(ws.style(1, 1).number_format, "mm-dd-yy");
  EXPECT_EQ(ws.style(2, 1).number_format, "yyyy/mm/dd hh:mm");
  EXPECT_EQ(ws.style(8, 1).number_format, "yyyy\"年\"m\"月\"d\"日\"");
}

TEST(XlsxReader, The1904DateSystemShiftsSerials) {
  // The 1904 system starts 1462 days later: 44197 here is the day with serial 45659 in the 1900
  // system, 2 January 2025. A bare time of day and a number without a date format are not shifted.
  std::vector<value_case> cases = {
      {" s=\"1\"><v>1</v>", date_time{1904, 1, 2}},
      {" s=\"1\"><v>44197</v>", date_time{2025, 1, 2}},
      {" s=\"10\"><v>0.5</v>", time_of_day{12, 0, 0, 0}},
      {"><v>44197</v>", std::int64_t{44197}},
  };
  book_parts parts;
  parts.sheets = {{"S", rows_xml(case_rows(cases))}};
  parts.styles = numbers_and_dates;
  parts.workbook_pr = "date1904=\"1\"";
  auto wb = load(parts);
  EXPECT_TRUE(wb->date1904);
  expect_values(wb->sheet(0), cases);
}

// The text itself gives the type: a date alone, a date with a time, or a time alone. The fraction
// .25 becomes 250000 microseconds. A zone suffix does not move the clock, so 23:00 at +09:00 stays
// 23:00 on the same day.
TEST(XlsxReader, IsoDatesInCellsOfTypeD) {
  // t="d" is outside the 2008 schema, so this package stays in memory.
  std::vector<value_case> cases = {
      {" t=\"d\"><v>2021-01-01</v>", date_only{2021, 1, 1}},
      {" t=\"d\"><v>2021-01-01T10:10:10</v>", date_time{2021, 1, 1, 10, 10, 10, 0}},
      {" t=\"d\"><v>2021-01-01T10:10:10.25Z</v>", date_time{2021, 1, 1, 10, 10, 10, 250000}},
      {" t=\"d\"><v>2021-06-30T23:00:00+09:00</v>", date_time{2021, 6, 30, 23}},
      {" t=\"d\"><v>10:10:10</v>", time_of_day{10, 10, 10, 0}},
      {" t=\"d\"><v>2021-02-30</v>", std::string("2021-02-30")},  // no such day: kept as text
  };
  book_parts parts;
  parts.sheets = {{"S", rows_xml(case_rows(cases))}};
  auto wb = read_xlsx_bytes(workbook_fixture(parts).bytes(), "book.xlsx");
  expect_values(wb->sheet(0), cases);
}

// Three cell formats: 0 is plain, 1 combines font 1, fill 2, border 1 and the named style with
// xfId 1, and 2 combines font 2 with the gradient, fill 3. These are positions in the lists above
// them, so an entry put in the middle of a list would shift what the formats refer to.
const std::string styled = styles_xml(
    "<numFmt numFmtId=\"164\" formatCode=\"#,##0.000\"/>",
    "<font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
    "<font><b/><i/><u/><strike/><vertAlign val=\"superscript\"/><sz val=\"14\"/>"
    "<color theme=\"4\" tint=\"-0.249977111117893\"/><name val=\"Meiryo\"/><family val=\"2\"/>"
    "<charset val=\"128\"/><scheme val=\"minor\"/></font>"
    "<font><b val=\"0\"/><u val=\"double\"/><sz val=\"9\"/><color indexed=\"10\"/>"
    "<name val=\"Arial\"/></font>",
    "<fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF112233\"/>"
    "<bgColor indexed=\"64\"/></patternFill></fill>"
    "<fill><gradientFill degree=\"90\"><stop position=\"0\"><color theme=\"0\"/></stop>"
    "<stop position=\"1\"><color rgb=\"FF0000FF\"/></stop></gradientFill></fill>",
    "<border><left/><right/><top/><bottom/><diagonal/></border>"
    "<border diagonalUp=\"1\"><left style=\"thin\"><color indexed=\"10\"/></left><right/><top/>"
    "<bottom style=\"double\"><color auto=\"1\"/></bottom>"
    "<diagonal style=\"dashed\"><color rgb=\"FF00FF00\"/></diagonal></border>",
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"1\" applyFont=\"1\" "
    "applyAlignment=\"1\" applyProtection=\"1\"><alignment horizontal=\"center\" "
    "vertical=\"top\" textRotation=\"45\" wrapText=\"1\" indent=\"2\" shrinkToFit=\"1\"/>"
    "<protection locked=\"0\" hidden=\"1\"/></xf>"
    "<xf numFmtId=\"10\" fontId=\"2\" fillId=\"3\" borderId=\"0\" xfId=\"0\"/>",
    "<cellStyles count=\"2\"><cellStyle name=\"標準\" xfId=\"0\" builtinId=\"0\"/>"
    "<cellStyle name=\"Good\" xfId=\"1\" builtinId=\"26\"/></cellStyles>");

// One cell for each format: A1 names none and falls to format 0, B1 takes 1 and C1 takes 2. A1 and
// C1 hold no value, so their styles must be kept without one. The package goes through the
// validity check in load, so the style sheet passed in has to satisfy it.
std::unique_ptr<workbook> styled_book(const std::string& styles) {
  book_parts parts;
  parts.sheets = {{"S", rows_xml(row(1,
                                     "<c r=\"A1\"/><c r=\"B1\" s=\"1\"><v>1</v></c>"
                                     "<c r=\"C1\" s=\"2\"/>"))}};
  parts.styles = styles;
  return load(parts);
}

TEST(XlsxReader, StylesArriveWhole) {
  auto wb = styled_book(styled);
  const worksheet& ws = wb->sheet(0);
  ASSERT_EQ(wb->styles.size(), 3u);  // style id i is cell format i
  EXPECT_EQ(ws.style_id(1, 1), 0u);
  EXPECT_EQ(ws.style_id(1, 2), 1u);
  EXPECT_EQ(ws.style_id(1, 3), 2u);

  const cell_style& plain = ws.style(1, 1);
  EXPECT_EQ(plain.fnt.name, "Calibri");
  EXPECT_EQ(plain.named_style, "");  // the default style, whatever its name in the file

  const cell_style& s = ws.style(1, 2);
  EXPECT_EQ(s.number_format, "#,##0.000");
  EXPECT_EQ(s.named_style, "Good");
  EXPECT_EQ(s.fnt.name, "Meiryo");
  EXPECT_EQ(s.fnt.size, 14.0);
  EXPECT_TRUE(s.fnt.bold && s.fnt.italic && s.fnt.strike);
  // The file has a bare u element without a val attribute, which means a single underline.
  EXPECT_EQ(s.fnt.underline, "single");
  EXPECT_EQ(s.fnt.vert_align, "superscript");
  EXPECT_EQ(s.fnt.col, color::from_theme(4, -0.249977111117893));
  EXPECT_EQ(s.fnt.family, 2);
  EXPECT_EQ(s.fnt.charset, 128);
  EXPECT_EQ(s.fnt.scheme, "minor");
  EXPECT_EQ(s.fil.pattern, "solid");
  // The file gives eight digits, FF112233; the leading alpha pair does not show in the colour
  // expected here.
  EXPECT_EQ(s.fil.fg, color::from_rgb(0x112233));
  EXPECT_EQ(s.fil.bg.k, color::kind::indexed);
  EXPECT_EQ(s.fil.bg.index, 64);
  EXPECT_EQ(s.brd.left.style, "thin");
  EXPECT_EQ(s.brd.left.col.k, color::kind::indexed);  // no palette of its own: kept as stated
  EXPECT_EQ(s.brd.left.col.index, 10);
  EXPECT_EQ(s.brd.bottom.style, "double");
  EXPECT_EQ(s.brd.bottom.col.k, color::kind::automatic);
  EXPECT_EQ(s.brd.diagonal.style, "dashed");
  EXPECT_EQ(s.brd.diagonal.col, color::from_rgb(0x00FF00));
  EXPECT_TRUE(s.brd.diagonal_up);
  EXPECT_FALSE(s.brd.diagonal_down);
  EXPECT_EQ(s.brd.right.style, "");
  EXPECT_EQ(s.align.horizontal, "center");
  EXPECT_EQ(s.align.vertical, "top");
  EXPECT_EQ(s.align.text_rotation, 45);
  EXPECT_EQ(s.align.indent, 2);
  EXPECT_TRUE(s.align.wrap_text && s.align.shrink_to_fit);
  EXPECT_FALSE(s.prot.locked);
  EXPECT_TRUE(s.prot.hidden);

  const cell_style& g = ws.style(1, 3);
  EXPECT_EQ(g.number_format, "0.00%");
  // The b element is present but has val="0", so its mere presence must not make the font bold.
  EXPECT_FALSE(g.fnt.bold);
  EXPECT_EQ(g.fnt.underline, "double");
  EXPECT_TRUE(g.fil.is_gradient);
  EXPECT_EQ(g.fil.degree, 90.0);
  ASSERT_EQ(g.fil.stops.size(), 2u);
  EXPECT_EQ(g.fil.stops[0].col, color::from_theme(0));
  EXPECT_EQ(g.fil.stops[1].position, 1.0);
  EXPECT_EQ(g.fil.stops[1].col, color::from_rgb(0x0000FF));
  // This format has no protection element, and a cell without one is locked.
  EXPECT_TRUE(g.prot.locked);
}

TEST(XlsxReader, AnOwnPaletteTurnsIndexedColoursIntoRgb) {
  std::string palette = "<colors><indexedColors>";
  // Eleven entries, 0 to 10, are just enough to cover index 10, which the styles use. The decimal
  // count is read as hex digits: entry 10 ends in "20" and is the colour 0x000020.
  for (int i = 0; i < 11; ++i)
    palette += "<rgbColor rgb=\"FF0000" + std::to_string(10 + i) + "\"/>";
  palette += "</indexedColors></colors>";
  std::string styles = styled;
  // In the schema the colours come after the cell styles, so they go in right before the closing
  // tag.
  styles.insert(styles.find("</styleSheet>"), palette);
  auto wb = styled_book(styles);
  const cell_style& s = wb->sheet(0).style(1, 2);
  EXPECT_EQ(s.brd.left.col, color::from_rgb(0x000020));
  // The second use of index 10, in a font this time, shows that the palette is not applied to
  // borders alone.
  EXPECT_EQ(wb->sheet(0).style(1, 3).fnt.col, color::from_rgb(0x000020));
  EXPECT_EQ(s.fil.bg.k, color::kind::indexed);  // 64, the system colour, is in no palette
}

TEST(XlsxReader, ExtentCountsEveryStoredCellAndWidthsCoverTheirRange) {
  // Column B to D share one width element and column F is hidden. The last two rows have no number
  // and follow row 30 as 31 and 32; in row 31 the cell after C31 has no reference and becomes D31.
  std::string busy = sheet_xml(
      "<sheetFormatPr defaultColWidth=\"9.5\" defaultRowHeight=\"15\"/>"
      "<cols><col min=\"2\" max=\"4\" width=\"20\" customWidth=\"1\"/>"
      "<col min=\"6\" max=\"6\" width=\"9\" hidden=\"1\" customWidth=\"1\"/></cols>"
      "<sheetData>" +
      row(2, "<c r=\"B2\"><v>1</v></c>") + row(30, "<c r=\"Z30\" s=\"1\"/>") +
      // Cells and rows without a reference take the next place.
      "<row><c><v>10</v></c><c r=\"C31\"><v>30</v></c><c><v>40</v></c></row>"
      "<row><c><v>50</v></c></row></sheetData>");
  book_parts parts;
  parts.sheets = {{"Busy", busy}, {"Empty", rows_xml("")}};
  parts.styles = numbers_and_dates;
  auto wb = load(parts);
  const worksheet& ws = wb->sheet(0);
  // The extent is made by different rows: the last row is the unnumbered 32, while column 26 comes
  // from Z30, which holds a format and no value.
  EXPECT_EQ(ws.max_row(), 32);
  EXPECT_EQ(ws.max_col(), 26);
  EXPECT_TRUE(is_empty(ws.value(30, 26)));
  EXPECT_EQ(ws.style_id(30, 26), 1u);
  EXPECT_EQ(ws.value(31, 1), cell_value{std::int64_t{10}});
  EXPECT_EQ(ws.value(31, 3), cell_value{std::int64_t{30}});
  EXPECT_EQ(ws.value(31, 4), cell_value{std::int64_t{40}});
  EXPECT_EQ(ws.value(32, 1), cell_value{std::int64_t{50}});
  EXPECT_TRUE(is_empty(ws.value(500, 500)));
  EXPECT_EQ(ws.max_row(), 32);  // looking beyond the extent does not move it

  EXPECT_EQ(ws.default_column_width, 9.5);
  // Columns 1, 5 and 7 lie just outside the two width ranges and have no width of their own,
  // although the sheet states a default.
  EXPECT_FALSE(ws.column_width(1));
  for (int c = 2; c <= 4; ++c) EXPECT_EQ(ws.column_width(c), 20.0) << c;
  EXPECT_FALSE(ws.column_width(5));
  // A hidden column keeps its width; being hidden is recorded separately.
  EXPECT_EQ(ws.column_width(6), 9.0);
  EXPECT_TRUE(ws.column_hidden(6));
  EXPECT_FALSE(ws.column_width(7));

  const worksheet& empty = wb->sheet(1);
  // A sheet without cells reports an extent of one row and one column, not zero.
  EXPECT_EQ(empty.max_row(), 1);
  EXPECT_EQ(empty.max_col(), 1);
  EXPECT_FALSE(empty.default_column_width);
  EXPECT_TRUE(empty.columns().empty());
}

// Each number here claims more than is there or allowed: a dimension covering the whole grid,
// style ids beyond the list, column ranges outside the sheet and a string count of four billion
// for one string. Such values break the schema, so the package is read from memory and not through
// load.
TEST(XlsxReader, HostileIndicesStayInBounds) {
  std::string data =
      "<worksheet xmlns=\"" + std::string(testing::main_ns) +
      "\"><dimension ref=\"A1:XFD1048576\"/><cols><col min=\"3\" max=\"99999\" width=\"4\"/>"
      "<col min=\"0\" max=\"2\" width=\"5\"/></cols><sheetData>"
      "<row r=\"1\"><c r=\"A1\" s=\"13\"><v>1</v></c><c r=\"B1\" s=\"4294967295\"><v>2</v></c>"
      "<c r=\"C1\" s=\"-1\"><v>-5</v></c><c r=\"E1\"><v>not a number</v></c>"
      "<c r=\"B1\" s=\"10\"><v>0</v></c></row>"
      "<row r=\"2\"><c r=\"XFC2\"><v>1</v></c><c><v>2</v></c></row>"
      "</sheetData></worksheet>";
  book_parts parts;
  parts.sheets = {{"S", data}};
  parts.shared_strings = sst_xml({"<t>only</t>"});
  parts.styles = numbers_and_dates;
  // The 15 characters replaced are the whole attribute with its value, uniqueCount="1".
  parts.shared_strings.replace(parts.shared_strings.find("uniqueCount=\"1\""), 15,
                               "uniqueCount=\"4000000000\"");
  auto wb = read_xlsx_bytes(workbook_fixture(parts).bytes(), "book.xlsx");
  const worksheet& ws = wb->sheet(0);
  EXPECT_EQ(ws.value(1, 1), cell_value{std::int64_t{1}});
  EXPECT_EQ(ws.style_id(1, 1), 0u);                      // just beyond the cell formats
  EXPECT_EQ(ws.value(1, 2), cell_value{time_of_day{}});  // the later of two cells counts
  EXPECT_EQ(ws.style_id(1, 2), 10u);
  // A negative style id ends up as format 0, like one beyond the list.
  EXPECT_EQ(ws.style_id(1, 3), 0u);
  EXPECT_EQ(ws.value(1, 5), cell_value{std::string("not a number")});
  EXPECT_EQ(ws.value(2, max_cols), cell_value{std::int64_t{2}});  // no reference: next column
  // The dimension element claims 1048576 rows, yet the extent follows the cells found.
  EXPECT_EQ(ws.max_row(), 2);
  EXPECT_EQ(ws.max_col(), max_cols);
  // The range 3 to 99999 is cut off at the last column, so XFD still gets its width.
  EXPECT_EQ(ws.column_width(max_cols), 4.0);
  // The range that starts at column 0 is dropped whole, so column 1 has no width even though it
  // lies inside it.
  EXPECT_FALSE(ws.column_width(1));
}

// A cell or row the grid cannot hold refuses the file: dropping it, or moving its value, would
// show the reviewer another sheet than the file holds.
TEST(XlsxReader, ReferencesOutsideTheGridRefuseTheFile) {
  const std::string part = "book.xlsx: xl/worksheets/sheet1.xml: ";
  // The first message is given in full and several others just by their beginning. The rows hold
  // the value just past each limit (XFE, 1048577, row 0) as well as numbers too long for an
  // integer and text that is no reference. Empty cells and rows are refused too, and the
  // unnumbered ones fail when the next place would be past XFD or past row 1048576.
  struct {
    std::string rows, message;
  } cases[] = {
      {"<row r=\"1\"><c r=\"ZZZZ1\"><v>1</v></c></row>",
       "cell reference \"ZZZZ1\" lies outside the sheet grid A1:XFD1048576"},
      {"<row r=\"1\"><c r=\"XFE1\"/></row>", "cell reference \"XFE1\""},
      {"<row r=\"1\"><c r=\"A0\"/></row>", "cell reference \"A0\""},
      {"<row r=\"1\"><c r=\"A1048577\"/></row>", "cell reference \"A1048577\""},
      {"<row r=\"1\"><c r=\"B99999999999999999999\"/></row>",
       "cell reference \"B99999999999999999999\""},
      {"<row r=\"1\"><c r=\"1A\"/></row>", "cell reference \"1A\""},
      {"<row r=\"1\"><c r=\"Ä1\"/></row>", "cell reference \"Ä1\""},
      {"<row r=\"1\"><c r=\"\"/></row>", "cell reference \"\""},
      {"<row r=\"1\"><c r=\"XFD1\"/><c><v>1</v></c></row>", "a cell after column XFD in row 1"},
      {"<row r=\"0\"><c><v>1</v></c></row>",
       "row number \"0\" lies outside the sheet (1 ... 1048576)"},
      {"<row r=\"1048577\"/>", "row number \"1048577\""},
      {"<row r=\"99999999999\"/>", "row number \"99999999999\""},
      {"<row r=\"x\"/>", "row number \"x\""},
      {"<row r=\"1048576\"/><row/>", "a row after row 1048576"},
  };
  for (const auto& c : cases) {
    book_parts parts;
    parts.sheets = {{"S", rows_xml(c.rows)}};
    try {
      read_xlsx_bytes(workbook_fixture(parts).bytes(), "book.xlsx");
      // Reached when the read returned without an exception; the rows are printed to tell which
      // case it was.
      ADD_FAILURE() << "read " << c.rows;
    } catch (const xlsx_error& e) {
      // rfind with position 0 can match just at the start and returns 0 there, so this tests a
      // prefix. A shortened message therefore suffices, but the file and part named in front of it
      // must fit exactly.
      EXPECT_EQ(std::string(e.what()).rfind(part + c.message, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace rowlark

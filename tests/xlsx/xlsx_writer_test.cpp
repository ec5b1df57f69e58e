/*
 * Builds workbooks in memory, writes them to a scratch folder, then checks each file by reading it
 * back and, in several tests, by querying single XML parts of the package. report_workbook makes a
 * summary sheet and two detail sheets, the latter through fill_detail, and both the large-sheet
 * test and the save tests start from it. expect_reads_back takes the model as the truth and looks
 * each stored cell up in the file. The save tests also list the folder, so nothing else may be
 * written there. The XlsxWriterValues tests run once for each text layout, chosen by their bool
 * parameter.
 */
#include "xlsx/write/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/test_support.h"
#include "tests/xlsx/xlsx_writer_support.h"
#include "xlsx/model/cell_ref.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/reader.h"
#include "xlsx/write/parts.h"

namespace rowlark {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::folder_entries;
using testing::new_workbook;
using testing::parse_part;
using testing::read_part;

// Starts from style 0 and changes the fill alone, so font, borders and alignment stay those of the
// workbook's base style.
cell_style grey_fill(const workbook& wb) {
  cell_style s = wb.styles.get(0);
  s.fil = fill::solid(rgb_color("C0C0C0"));
  return s;
}

// Sets the style's name and its direct font together. The colour is a theme index, which covers a
// form that the RGB colours elsewhere in these sheets do not.
cell_style hyperlink_style(const workbook& wb) {
  cell_style s = wb.styles.get(0);
  s.named_style = "Hyperlink";
  font f = s.fnt;
  f.underline = "single";
  f.col = color::from_theme(10);
  s.fnt = f;
  return s;
}

// A detail sheet as the comparison builds one, with three data rows and cmax 3.
void fill_detail(workbook& wb, worksheet& ws, const std::string& table) {
  // Has to agree with the table range "A4:Y7" below, because the loop over row 4 fills the table's
  // header up to this column.
  const int eidx3 = 25;  // Y
  cell_style title = wb.styles.get(0);
  title.fnt.size = 22;
  title.fnt.bold = true;
  ws.set_value(1, 1, std::string("rowlark 比較・差分結果 詳細シート"));
  ws.set_style(1, 1, title);
  ws.set_value(1, 18, std::string("ファイル名(L): C:\\a.xlsx / ファイル名(R): C:\\b.xlsx"));
  ws.set_style(1, 18, hyperlink_style(wb));
  // A link fills one of its two text fields and leaves the other empty: here a web address, at A3
  // below a cell of the summary sheet.
  ws.hyperlinks.push_back({1, 18, "https://rowlark.example.org/", ""});
  for (int c = 1; c <= eidx3; ++c) ws.set_style(2, c, grey_fill(wb));
  ws.set_row_height(2, 2);
  ws.set_value(3, 1, std::string("#"));
  // Keeps the named style of a link but puts the base font back, so the cell's direct font differs
  // from the one that hyperlink_style sets under the same name.
  cell_style a3 = hyperlink_style(wb);
  a3.fnt = wb.styles.get(0).fnt;
  a3.fnt.size = 18;
  ws.set_style(3, 1, a3);
  ws.hyperlinks.push_back({3, 1, "", "#'rowlark'!A1"});
  ws.set_value(3, 2, std::string("結合文字(L)"));
  ws.set_value(3, 6, std::string("差分有無"));
  cell_style grey_font = wb.styles.get(0);
  grey_font.fnt.col = rgb_color("C0C0C0");
  // Row 4 is the header row of the table. Table column names must be unique and match their header
  // cells, so each cell gets a text of its own, label1 to label25.
  for (int c = 1; c <= eidx3; ++c) {
    ws.set_value(4, c, "label" + std::to_string(c));
    ws.set_style(4, c, grey_fill(wb));
  }
  // Row 6 is the one with differences: C6 holds "a,c" against "a,b" in B6, F6 is marked "x", and
  // T6 is 2.5 where P6 is 61. W6 spells out that last pair. Rows 5 and 7 hold equal values on both
  // sides.
  for (int r = 5; r <= 7; ++r) {
    // The result is stored beside the formula and must be what the formula gives: ROW() - 4 is 1
    // in row 5 and 3 in row 7.
    ws.set_formula(r, 1, "ROW() - 4", std::int64_t{r - 4});
    ws.set_value(r, 2, std::string("a,b"));
    ws.set_value(r, 3, std::string(r == 6 ? "a,c" : "a,b"));
    ws.set_value(r, 6, std::string(r == 6 ? "x" : ""));
    ws.set_value(r, 8, std::string("1.00"));
    for (int k = 0; k < 3; ++k) {
      ws.set_value(r, 15 + k, std::int64_t{r * 10 + k});
      ws.set_value(r, 19 + k,
                   r == 6 && k == 1 ? cell_value(2.5) : cell_value(std::int64_t{r * 10 + k}));
    }
    ws.set_value(r, 23, std::string(r == 6 ? "61\n ⇒ \n2.5" : "ok"));
  }
  // Separator columns N, R, V and Z. Z lies one column past the table, and its cells carry a
  // format without a value.
  for (int c : {14, 18, 22, 26})
    for (int r = 3; r <= 7; ++r) ws.set_style(r, c, grey_fill(wb));
  ws.set_column_width("A", 5);
  ws.set_column_width("F", 3);
  ws.set_column_width("G", 15);
  for (const char* c : {"B", "C", "H", "I", "J", "K", "L", "M"}) ws.set_column_hidden(c, true);
  for (int c : {14, 18, 22, 26}) ws.set_column_width(c, 5);
  ws.tables.push_back({"t_" + table, "A4:Y7", "s_" + table, false, false, true, true});
  // N5 is the first cell that scrolls: the 13 columns A to M and the 4 rows above it stay in
  // place. The report test expects these two counts in the pane element.
  ws.frozen_at = "N5";
  // The formula is written for the top left cell of the range and shifts with each cell, so P6
  // looks at T6. The second rule is the mirror image: T6 looks at P6. It reuses cf, which works
  // because push_back stores a copy, so only the range and the formula change.
  conditional_format cf;
  cf.ref = "O5:Q7";
  cf.formula = "S5";
  cf.stop_if_true = true;
  cf.dxf_fill = fill::solid(rgb_color("B09EB9"));
  cf.dxf_font.bold = true;
  ws.conditional_formats.push_back(cf);
  cf.ref = "S5:U7";
  cf.formula = "O5";
  ws.conditional_formats.push_back(cf);
}

// A report: the summary sheet with formulas, a table, borders and links, and two detail sheets.
std::unique_ptr<workbook> report_workbook() {
  // The title matters: the link in A3 of each detail sheet points to 'rowlark'!A1.
  auto wb = new_workbook("rowlark");
  wb->creator = "rowlark";
  worksheet& sum = wb->sheet(0);
  cell_style title = wb->styles.get(0);
  title.fnt.size = 22;
  title.fnt.bold = true;
  sum.set_value(1, 1, std::string("エクセルシートの比較・差分結果報告書"));
  sum.set_style(1, 1, title);
  cell_style box = wb->styles.get(0);
  // The left edge gets a line style but keeps the colour of style 0, while the other three are
  // coloured, so the edges of one border differ.
  box.brd.left.style = box.brd.right.style = box.brd.top.style = box.brd.bottom.style = "thin";
  box.brd.right.col = box.brd.top.col = box.brd.bottom.col = rgb_color("696969");
  box.align.horizontal = "center";
  box.align.vertical = "center";
  // Only J2 gets a value below; K2 and L2 stay empty cells with a format.
  for (int c = 10; c <= 12; ++c) sum.set_style(2, c, box);
  sum.set_value(2, 10, std::string("check1"));
  const char* heads[] = {"シート名", "L",    "R",      "比較方法", "差分",
                         "差分行数", "備考", "check1", "check2"};
  // Nine headings for columns C to K, the header row of the table C21:K23 added further down;
  // column 3 takes heads[0] and column 11 heads[8].
  for (int c = 3; c <= 11; ++c) sum.set_value(21, c, std::string(heads[c - 3]));
  // The links and formulas name sh00 and sh01 before those sheets exist. The names made here must
  // match the add_sheet calls at the end of the function.
  for (int k = 0; k < 2; ++k) {
    int r = 22 + k;
    std::string nn = "sh0" + std::to_string(k);
    sum.set_value(r, 3, nn);
    sum.set_style(r, 3, hyperlink_style(*wb));
    sum.hyperlinks.push_back({r, 3, "", "#'" + nn + "'!A1"});
    sum.set_value(r, 4, std::string("Sheet1"));
    sum.set_value(r, 5, std::string("Sheet1"));
    sum.set_value(r, 6, std::string("1.00 / "));
    std::string rs = std::to_string(r);
    sum.set_formula(r, 7, "IF(H" + rs + " <> 0, \"あり\", \"なし\")", std::string("あり"));
    // The stored results agree with the detail sheets. Only F6 there holds "x", so the count is 1
    // and column G says "あり". D6 is empty, so the SUMPRODUCT below gives 0, which is not 1, and
    // its result is "NG".
    sum.set_formula(r, 8, "COUNTIF('" + nn + "'!F:F, \"x\")", std::int64_t{1});
    sum.set_formula(r, 10,
                    "IF(SUMPRODUCT(('" + nn + "'!F:F=\"x\")*('" + nn + "'!D:D<>\"\"))=H" + rs +
                        ", \"OK\", \"NG\")",
                    std::string("NG"));
  }
  sum.tables.push_back({"t_table5", "C21:K23", "s_table6", false, false, true, true});
  sum.set_value(38, 2, std::string("Created by rowlark v.1.03 on 2024/01/01 00:00:00."));
  sum.set_style(38, 2, hyperlink_style(*wb));
  sum.hyperlinks.push_back({38, 2, "https://rowlark.example.org/", ""});
  for (auto [c, w] : {std::pair{"A", 3.0}, {"B", 3.0}, {"D", 15.0}, {"E", 15.0}, {"I", 30.0}})
    sum.set_column_width(c, w);
  // Table names must be unique across the workbook, so each detail sheet brings its own: t_table1
  // and t_table3 beside t_table5 of the summary. The reference sum is not used after this point,
  // so adding sheets cannot disturb it.
  fill_detail(*wb, wb->add_sheet("sh00"), "table1");
  fill_detail(*wb, wb->add_sheet("sh01"), "table3");
  return wb;
}

// Every stored cell reads back with its value and its format, every column with its width.
void expect_reads_back(const workbook& wb, const fs::path& file) {
  auto back = read_xlsx(file);
  // ASSERT leaves this function but not the calling test. It keeps the loop below from asking the
  // file for a sheet it does not have.
  ASSERT_EQ(back->sheet_count(), wb.sheet_count());
  for (std::size_t i = 0; i < wb.sheet_count(); ++i) {
    const worksheet& ws = wb.sheet(i);
    const worksheet& bs = back->sheet(i);
    EXPECT_EQ(bs.title(), ws.title());
    for (const row_data& r : ws.rows())
      for (const cell& c : r.cells) {
        int row = r.number;
        // Names the cell in a failure message, for example "sh00!F6".
        std::string at = ws.title() + "!" + cell_name(row, c.col);
        EXPECT_EQ(bs.value(row, c.col), c.value) << at;
        EXPECT_EQ(bs.style(row, c.col), ws.style(row, c.col)) << at;
      }
    // Compares column by column, so the file may group its columns into other ranges than the
    // model does.
    for (const column_range& cr : ws.columns())
      for (int col = cr.min; col <= cr.max; ++col) {
        EXPECT_EQ(bs.column_width(col), cr.width) << ws.title() << " column " << col;
        EXPECT_EQ(bs.column_hidden(col), cr.hidden) << ws.title() << " column " << col;
      }
  }
}

TEST(XlsxWriter, ReportShapedWorkbookIsValidAndReadsBack) {
  auto wb = report_workbook();
  fs::path file = testing::scratch_dir() / "report.xlsx";
  write_xlsx(*wb, file);
  EXPECT_TRUE(testing::xlsx_valid(file));
  expect_reads_back(*wb, file);

  auto book = parse_part(file, "xl/workbook.xml");
  // Asks the spreadsheet program to calculate all formulas on opening, so the stored results serve
  // only until then.
  EXPECT_STREQ(book.select_node("//calcPr").node().attribute("fullCalcOnLoad").value(), "1");
  // Parts are numbered from 1 in sheet order, so sheet2.xml is sh00, the first detail sheet.
  auto sheet = parse_part(file, "xl/worksheets/sheet2.xml");
  auto pane = sheet.select_node("//pane").node();
  EXPECT_STREQ(pane.attribute("xSplit").value(), "13");
  EXPECT_STREQ(pane.attribute("ySplit").value(), "4");
  EXPECT_STREQ(pane.attribute("topLeftCell").value(), "N5");
  EXPECT_STREQ(pane.attribute("state").value(), "frozen");
}

// A detail sheet of 50,000 rows besides the report's own: its XML spans dozens of deflate blocks,
// deflated on four threads.
TEST(XlsxWriter, LargeSheetIsValidAndReadsBack) {
  auto wb = report_workbook();
  worksheet& ws = wb->add_sheet("sh02");
  cell_style grey = grey_fill(*wb);
  // Each row mixes whole numbers, non-ASCII text, fractions, empty text, booleans and a text that
  // recurs every 97 rows; every fifth row adds a format.
  for (int r = 1; r <= 50000; ++r) {
    ws.set_value(r, 1, std::int64_t{r});
    ws.set_value(r, 2, "item " + std::to_string(r) + " of 日本語");
    ws.set_value(r, 3, r * 0.25 + 0.125);  // never a whole number, which reads back as one
    // The fraction is .125, .375, .625 or .875: r = 1 gives 0.375 and r = 4 gives 1.125.
    ws.set_value(r, 4, std::string(r % 7 == 0 ? "x" : ""));
    ws.set_value(r, 5, r % 3 == 0);
    ws.set_value(r, 6, "category " + std::to_string(r % 97));
    if (r % 5 == 0) ws.set_style(r, 6, grey);
  }
  xlsx_write::options opt;
  opt.threads = testing::thread_budget(4);
  xlsx_write::stats st;
  fs::path file = testing::scratch_dir() / "large.xlsx";
  xlsx_write::write(*wb, file, opt, &st);
  // Guards the premise of the test: with 50,000 rows the limit means about 200 bytes of XML a row.
  // A smaller sheet could pass the other checks without exercising a long stream.
  EXPECT_GT(st.sheet_xml_bytes, 10'000'000u);
  expect_reads_back(*wb, file);
  // GTEST_SKIP returns from the test, so this check comes after the read-back, which then still
  // counts on a machine without the validator.
  fs::path validator = testing::shared_dir() / "tools" / "xlsx-validate";
  if (!fs::exists(validator)) GTEST_SKIP() << "read back, but not validated: no " << validator;
  EXPECT_TRUE(testing::xlsx_valid(file));
}

TEST(XlsxWriterSave, ReplacesAnExistingFileWhole) {
  fs::path dir = testing::scratch_dir();
  fs::path file = dir / "report.xlsx";
  auto first = report_workbook();
  write_xlsx(*first, file);
  // One sheet in place of three, so anything left over from the first report would show in the
  // sheet count.
  auto second = new_workbook("other");
  second->sheet(0).set_value(1, 1, std::string("second"));
  write_xlsx(*second, file);
  EXPECT_TRUE(testing::xlsx_valid(file));
  auto back = read_xlsx(file);
  ASSERT_EQ(back->sheet_count(), 1u);
  EXPECT_EQ(back->sheet(0).value(1, 1), cell_value(std::string("second")));
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"report.xlsx"});
}

TEST(XlsxWriterSave, FailureNamesThePath) {
  auto wb = new_workbook();
  fs::path dir = testing::scratch_dir();
  // Two ways to fail: the parent folder does not exist, or the path is itself a folder.
  for (const fs::path& bad : {dir / "missing" / "report.xlsx", dir}) {
    try {
      write_xlsx(*wb, bad);
      // Reached only if the save returned normally. An exception of another type passes the
      // handler and fails the test as well.
      ADD_FAILURE() << "no error for " << bad;
    } catch (const xlsx_error& e) {
      EXPECT_NE(std::string(e.what()).find(bad.string()), std::string::npos) << e.what();
    }
  }
  // Neither attempt may leave a file behind or create the missing folder.
  EXPECT_TRUE(folder_entries(dir).empty());
}

// A save that breaks half-way, after some parts are stored, and one refused before anything is
// written: either way the old report stays as it was and no temporary file is left behind.
TEST(XlsxWriterSave, BrokenSaveLeavesTheOldFileAndNoTemporary) {
  fs::path dir = testing::scratch_dir();
  fs::path file = dir / "report.xlsx";
  write_xlsx(*report_workbook(), file);
  const std::string old = file_bytes(file);

  auto wb = report_workbook();
  int starts = 0;
  std::uintmax_t half_written = 0;
  xlsx_write::options opt;
  // Throwing from the callback stands in for a write error, since the exception leaves write()
  // through the same clean-up.
  opt.on_part = [&](const std::string& part) {
    // The start of the last sheet: the parts before it are in the archive by now.
    if (part != "xl/worksheets/sheet3.xml") return;
    ++starts;
    // Whatever lies beside the report at this moment is the temporary file. Its size has to be
    // taken before the throw, because the file is gone once write() has returned.
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path() != file) half_written = std::max(half_written, e.file_size());
    throw std::runtime_error("disk full");
  };
  EXPECT_THROW(xlsx_write::write(*wb, file, opt), std::runtime_error);
  EXPECT_EQ(starts, 1);            // each part runs once
  EXPECT_GT(half_written, 1000u);  // the temporary file beside the report had grown
  EXPECT_EQ(file_bytes(file), old);
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"report.xlsx"});

  // A sheet title may not contain a colon. set_title accepts it here and the save refuses it; this
  // call passes no callback, so the title is the only cause of failure.
  wb->sheet(1).set_title("bad:name");
  EXPECT_THROW(write_xlsx(*wb, file), xlsx_error);
  EXPECT_EQ(file_bytes(file), old);
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"report.xlsx"});
  EXPECT_TRUE(testing::xlsx_valid(file));
}

TEST(XlsxWriter, PropertiesViewsAndDateSystem) {
  auto wb = new_workbook("rowlark");
  wb->creator = "rowlark";
  wb->add_sheet("sh00").set_value(1, 1, std::string("detail"));
  // Counted from 0, so this selects sh00, whose part is sheet2.xml. activeTab counts from 0 too.
  wb->active_sheet = 1;
  wb->date1904 = true;
  fs::path file = testing::scratch_dir() / "props.xlsx";
  write_xlsx(*wb, file);
  EXPECT_TRUE(testing::xlsx_valid(file));

  auto core = parse_part(file, "docProps/core.xml");
  // pugixml does not resolve namespaces: the prefixes in these queries match the element names as
  // they are spelled in the part.
  EXPECT_STREQ(core.select_node("//dc:creator").node().text().get(), "rowlark");
  const std::regex w3cdtf(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  for (const char* when : {"//dcterms:created", "//dcterms:modified"}) {
    auto n = core.select_node(when).node();
    EXPECT_TRUE(std::regex_match(n.text().get(), w3cdtf)) << n.text().get();
    EXPECT_STREQ(n.attribute("xsi:type").value(), "dcterms:W3CDTF");
  }
  auto app = parse_part(file, "docProps/app.xml");
  EXPECT_EQ(app.select_nodes("//vt:lpstr").size(), 3u);  // "Worksheets" and the two titles
  auto book = parse_part(file, "xl/workbook.xml");
  EXPECT_STREQ(book.select_node("//workbookView").node().attribute("activeTab").value(), "1");
  EXPECT_STREQ(book.select_node("//workbookPr").node().attribute("date1904").value(), "1");
  EXPECT_STREQ(book.select_node("//sheet[1]").node().attribute("name").value(), "rowlark");
  auto sheet2 = parse_part(file, "xl/worksheets/sheet2.xml");
  EXPECT_STREQ(sheet2.select_node("//sheetView").node().attribute("tabSelected").value(), "1");
  auto sheet1 = parse_part(file, "xl/worksheets/sheet1.xml");
  // An attribute handle is true when the attribute exists, whatever its value, so this demands
  // that it be absent; tabSelected="0" would fail.
  EXPECT_FALSE(sheet1.select_node("//sheetView").node().attribute("tabSelected"));
  EXPECT_TRUE(read_xlsx(file)->date1904);
}

// The cell XML of A{row} on the first sheet.
std::string cell_xml(const fs::path& file, int row, int col = 1) {
  // Parses the sheet anew on each call. That costs nothing in a passing run, because gtest
  // evaluates a streamed message only on failure.
  auto doc = parse_part(file, "xl/worksheets/sheet1.xml");
  std::string ref = cell_name(row, col);
  // local-name() finds the cell with or without a namespace prefix. If there is no such cell the
  // node is empty and the result is an empty string.
  auto node = doc.select_node(("//*[local-name()='c'][@r='" + ref + "']").c_str()).node();
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

// Written with the texts inline (false) or in the shared-strings part (true).
class XlsxWriterValues : public ::testing::TestWithParam<bool> {
 protected:
  // Validates on the way out, so each test of this class checks the package in both layouts before
  // it looks at any value.
  fs::path write(const workbook& wb) {
    fs::path file = testing::scratch_dir() / "values.xlsx";
    xlsx_write::options opt;
    opt.shared_strings = GetParam();
    xlsx_write::write(wb, file, opt);
    EXPECT_TRUE(testing::xlsx_valid(file));
    return file;
  }
};

TEST_P(XlsxWriterValues, EveryKindReadsBackAsWritten) {
  // Values that a careless conversion would change. 9007199254740993 is 2^53 + 1, which a double
  // cannot hold, so whole numbers must not pass through one. 1.7976931348623157e308 is the largest
  // double. A raw CR would be lost to XML line-end handling, and outer spaces need xml:space.
  const cell_value values[] = {
      std::string("plain"),
      std::string("=1+1"),  // a text from a source workbook, never a formula
      std::string("=HYPERLINK(\"http://x\")"),
      std::string("ctl \x01\x02\x1F end"),
      std::string("line\r\nbreak\ttab"),
      std::string("  padded  "),
      std::string("日本語 ⇒ 😀"),
      std::string("a<b>&\"c\""),
      std::int64_t{0},
      std::int64_t{-42},
      std::int64_t{9007199254740993},
      0.1,
      1.0 / 3,
      -2.5e-300,
      1.7976931348623157e308,
      1e16,
      true,
      false,
      date_time{2024, 2, 29, 13, 45, 30, 250000},
      date_time{1900, 1, 1, 0, 0, 0, 0},
      time_of_day{23, 59, 59, 0},
      time_of_day{0, 0, 1, 500000},
  };
  auto wb = new_workbook();
  worksheet& ws = wb->sheet(0);
  int row = 0;
  for (const cell_value& v : values) ws.set_value(++row, 1, v);
  fs::path file = write(*wb);
  auto back = read_xlsx(file);
  row = 0;
  for (const cell_value& v : values) {
    ++row;
    EXPECT_EQ(back->sheet(0).value(row, 1), v) << "row " << row << ": " << cell_xml(file, row);
  }
  // The texts that start with "=" must not have become formula elements.
  EXPECT_EQ(read_part(file, "xl/worksheets/sheet1.xml").find("<f>"), std::string::npos);
}

TEST_P(XlsxWriterValues, LongTextIsCutWhenWrittenWhileTheModelKeepsIt) {
  auto wb = new_workbook();
  worksheet& ws = wb->sheet(0);
  std::string ascii(40000, 'a');
  // 32,766 units, then an emoji of two units that would end past the limit.
  std::string emoji = std::string(32766, 'b') + "😀c";
  // Exactly at the limit: "é" is one UTF-16 unit but two bytes, so this is 32,767 units in 32,768
  // bytes. A limit counted in bytes would cut it.
  std::string exact = std::string(32766, 'c') + "é";
  ws.set_value(1, 1, ascii);
  ws.set_value(2, 1, emoji);
  ws.set_value(3, 1, exact);
  fs::path file = write(*wb);
  auto back = read_xlsx(file);
  EXPECT_EQ(back->sheet(0).value(1, 1), cell_value(std::string(32767, 'a')));
  // The emoji is dropped whole, not split into half a surrogate pair, and the "c" behind it goes
  // too.
  EXPECT_EQ(back->sheet(0).value(2, 1), cell_value(std::string(32766, 'b')));
  EXPECT_EQ(back->sheet(0).value(3, 1), cell_value(exact));
  EXPECT_EQ(std::get<cell_text>(ws.value(1, 1)).size(), 40000u);
}

// A literal escape survives in both layouts; a date goes out as a dated serial, which reads back as
// a date-time at midnight.
TEST_P(XlsxWriterValues, GuardedEscapesAndDatesReadBackAsWritten) {
  // Each pair holds what is written and what must come back. Unguarded, _x0041_ in a file would be
  // read as "A" and _x005F_ as "_".
  const std::pair<cell_value, cell_value> cases[] = {
      {std::string("literal _x0041_ and _x005F_"), std::string("literal _x0041_ and _x005F_")},
      {date_only{2024, 2, 29}, date_time{2024, 2, 29, 0, 0, 0, 0}}};
  auto wb = new_workbook();
  int row = 0;
  for (const auto& c : cases) wb->sheet(0).set_value(++row, 1, c.first);
  fs::path file = write(*wb);
  auto back = read_xlsx(file);
  row = 0;
  for (const auto& c : cases) {
    ++row;
    EXPECT_EQ(back->sheet(0).value(row, 1), c.second)
        << "row " << row << ": " << cell_xml(file, row);
  }
}

// The function names the two runs Inline and Shared in the test output, where gtest would
// otherwise number them.
INSTANTIATE_TEST_SUITE_P(Texts, XlsxWriterValues, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return param_info.param ? "Shared" : "Inline";
                         });

}  // namespace
}  // namespace rowlark

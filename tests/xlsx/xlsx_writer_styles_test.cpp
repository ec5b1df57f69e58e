// Cell formats, named styles, tables, conditional formats and hyperlinks as the writer stores
// them: checked in the file's XML, by the validator, and by reading the file back.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/xlsx/xlsx_writer_support.h"
#include "xlsx/model/cell_ref.h"
#include "xlsx/model/xlsx_error.h"
#include "xlsx/read/reader.h"
#include "xlsx/write/writer.h"

namespace rowlark {
namespace {

namespace fs = std::filesystem;
using testing::new_workbook;
using testing::parse_part;

// Writes the workbook, runs the validator on the file and returns its path, so that a test can go
// on to look at single parts or read the file back.
fs::path write_valid(const workbook& wb, const std::string& name = "book.xlsx") {
  fs::path file = testing::scratch_dir() / name;
  write_xlsx(wb, file);
  EXPECT_TRUE(testing::xlsx_valid(file));
  return file;
}

// Gives the first match, or an empty node that tests as false and whose attributes read as empty
// strings, so a missing element fails a check instead of crashing. The node points into doc, which
// has to outlive it.
pugi::xml_node node(const pugi::xml_document& doc, const std::string& xpath) {
  return doc.select_node(xpath.c_str()).node();
}

TEST(XlsxWriterStyles, EveryFormatReadsBackExactly) {
  auto wb = new_workbook();
  const cell_style base = wb->styles.get(0);
  std::vector<cell_style> styles;
  // Each style starts from a fresh copy of the default and differs by one change, so a failing
  // index points to the feature that was lost.
  auto add = [&](auto change) {
    cell_style s = base;
    change(s);
    styles.push_back(s);
  };
  add([](cell_style& s) {
    s.fnt.name = "Meiryo";
    s.fnt.size = 9.5;
    s.fnt.bold = s.fnt.italic = s.fnt.strike = true;
    s.fnt.underline = "double";
    s.fnt.vert_align = "superscript";
    s.fnt.col = rgb_color("FF123456");
    s.fnt.family = 3;
    s.fnt.charset = 128;
    // The default font carries the scheme minor, as checked at the end of this test, so an empty
    // scheme is a change that has to be kept too.
    s.fnt.scheme = "";
  });
  add([](cell_style& s) { s.fnt.col = color::from_theme(4, -0.25); });
  add([](cell_style& s) { s.fnt.col = color{color::kind::automatic}; });
  add([](cell_style& s) { s.fil = fill::solid(rgb_color("B09EB9")); });
  add([](cell_style& s) {
    s.fil.pattern = "darkGray";
    s.fil.fg = color::from_theme(5, 0.4);
    s.fil.bg = rgb_color("00FF00");
  });
  add([](cell_style& s) {
    s.fil.is_gradient = true;
    s.fil.gradient_type = "linear";
    s.fil.degree = 90;
    s.fil.stops = {{0, rgb_color("FFFFFF")}, {1, color::from_theme(4)}};
  });
  add([](cell_style& s) {
    for (border_side* side : {&s.brd.left, &s.brd.right, &s.brd.top, &s.brd.bottom})
      side->style = "thin";
    // The left side is omitted here: it has a line style but no colour, and that difference must
    // survive as well.
    s.brd.right.col = s.brd.top.col = s.brd.bottom.col = rgb_color("696969");
  });
  add([](cell_style& s) {
    s.brd.diagonal.style = "medium";
    s.brd.diagonal.col = color::from_theme(1);
    s.brd.diagonal_up = s.brd.diagonal_down = true;
  });
  add([](cell_style& s) {
    s.align.horizontal = "centerContinuous";
    s.align.vertical = "top";
    s.align.wrap_text = true;
    s.align.indent = 2;
    s.align.text_rotation = 45;
    s.align.reading_order = 2;
  });
  add([](cell_style& s) {
    s.align.horizontal = "center";
    s.align.vertical = "center";
    s.align.shrink_to_fit = true;
  });
  add([](cell_style& s) { s.prot = {false, true}; });
  add([](cell_style& s) { s.number_format = "0.00"; });
  add([](cell_style& s) { s.number_format = "#,##0.000;[Red]-#,##0.000"; });
  add([](cell_style& s) { s.number_format = "\"JPY\" #,##0"; });
  worksheet& ws = wb->sheet(0);
  for (std::size_t i = 0; i < styles.size(); ++i) {
    // Style i goes to row i + 1, because rows count from 1. The reading loop below uses the same
    // rule.
    int row = static_cast<int>(i) + 1;
    ws.set_value(row, 1, std::int64_t{row});
    ws.set_style(row, 1, styles[i]);
  }
  fs::path file = write_valid(*wb);
  auto back = read_xlsx(file);
  // Compares the whole style, so a property that the writer or the reader drops shows up here.
  for (std::size_t i = 0; i < styles.size(); ++i)
    EXPECT_EQ(back->sheet(0).style(static_cast<int>(i) + 1, 1), styles[i]) << "style " << i;

  auto doc = parse_part(file, "xl/styles.xml");
  // Formats that are not built in are numbered from 164 in the order they are met: the one with
  // the red section gets 164 and the JPY one 165.
  EXPECT_TRUE(node(doc, "//numFmt[@numFmtId='164'][@formatCode='#,##0.000;[Red]-#,##0.000']"));
  EXPECT_TRUE(node(doc, "//numFmt[@numFmtId='165']"));
  EXPECT_TRUE(node(doc, "//cellXfs/xf[@numFmtId='2']"));  // built in, so no numFmt of its own
  EXPECT_FALSE(node(doc, "//numFmt[@formatCode='0.00']"));
  // Fill 0 is none and fill 1 gray125, as every reader expects.
  EXPECT_TRUE(node(doc, "//fills/fill[1]/patternFill[not(@patternType)]"));
  // XPath counts from 1, so fill[2] is the fill that cell formats refer to as 1, and font[1] below
  // is font 0.
  EXPECT_TRUE(node(doc, "//fills/fill[2]/patternFill[@patternType='gray125']"));
  // Font 0, the one of cells without a format, is Excel's default.
  auto f0 = node(doc, "//fonts/font[1]");
  EXPECT_STREQ(f0.child("name").attribute("val").value(), "Calibri");
  EXPECT_STREQ(f0.child("sz").attribute("val").value(), "11");
  EXPECT_STREQ(f0.child("color").attribute("theme").value(), "1");
  EXPECT_STREQ(f0.child("scheme").attribute("val").value(), "minor");
}

TEST(XlsxWriterStyles, AMillionCellsOverTenStylesWriteTenFormats) {
  auto wb = new_workbook();
  worksheet& ws = wb->sheet(0);
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 10; ++i) {
    cell_style s = wb->styles.get(0);
    // Sizes 12 to 21, none equal to the default 11, so all ten styles differ from format 0 and
    // from each other.
    s.fnt.size = 12 + i;
    ids.push_back(wb->styles.intern(s));
  }
  cell_style unused = wb->styles.get(0);
  unused.fnt.bold = true;
  wb->styles.intern(unused);  // interned but on no cell: not written
  ws.reserve_rows(10000);
  for (int r = 1; r <= 10000; ++r)
    for (int c = 1; c <= 100; ++c) {
      // Sets the value and the interned style id directly in the cell, so the style is not looked
      // up a million times.
      cell& cl = ws.at(r, c);
      cl.value = std::int64_t{c};
      // The sum modulo 10 runs through all ten ids in each row.
      cl.style = ids[static_cast<std::size_t>((r + c) % 10)];
    }
  fs::path file = write_valid(*wb);
  auto doc = parse_part(file, "xl/styles.xml");
  // Ten styles and format 0 make 11. The bold style was interned too, but must not be counted.
  EXPECT_STREQ(node(doc, "//cellXfs").attribute("count").value(), "11");  // with xf 0
  // Ten sizes, font 0 and the link font make 12; the font of the unused bold style is absent.
  EXPECT_STREQ(node(doc, "//fonts").attribute("count").value(), "12");    // and the link font
}

TEST(XlsxWriterStyles, DatesInGeneralCellsGetADateFormat) {
  auto wb = new_workbook();
  worksheet& ws = wb->sheet(0);
  ws.set_value(1, 1, date_time{2024, 5, 6, 7, 8, 9, 0});
  ws.set_value(2, 1, date_only{2024, 5, 6});
  ws.set_value(3, 1, time_of_day{7, 8, 9, 0});
  // A date format chosen by the caller must win over the one the writer would add for General
  // cells.
  cell_style own = wb->styles.get(0);
  own.number_format = "dd/mm/yyyy";
  ws.set_value(4, 1, date_only{2024, 5, 6});
  ws.set_style(4, 1, own);
  cell_style bold = wb->styles.get(0);
  bold.fnt.bold = true;
  ws.set_value(5, 1, 2.5);  // one model style behind a number and a date: two cell formats
  ws.set_style(5, 1, bold);
  ws.set_value(6, 1, date_time{2024, 5, 6, 7, 8, 9, 0});
  ws.set_style(6, 1, bold);
  fs::path file = write_valid(*wb);

  auto back = read_xlsx(file);
  const worksheet& bs = back->sheet(0);
  // One entry per row. Rows 5 and 6 share the bold style, yet the number stays General and only
  // the date gets a date format.
  const char* formats[] = {"yyyy-mm-dd hh:mm:ss", "yyyy-mm-dd", "hh:mm:ss",
                           "dd/mm/yyyy",          "General",    "yyyy-mm-dd hh:mm:ss"};
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(bs.style(r, 1).number_format, formats[r - 1]) << r;
  EXPECT_TRUE(bs.style(6, 1).fnt.bold);
  // The value must come back as a date and not as a bare number, which depends on the format the
  // writer added.
  EXPECT_EQ(bs.value(1, 1), cell_value(date_time{2024, 5, 6, 7, 8, 9, 0}));
  EXPECT_EQ(bs.value(3, 1), cell_value(time_of_day{7, 8, 9, 0}));
  EXPECT_EQ(bs.value(5, 1), cell_value(2.5));
  // Serial numbers of the 1900 system, which counts a 29 February 1900.
  auto sheet = parse_part(file, "xl/worksheets/sheet1.xml");
  // 1 January 2024 is 45292 and 6 May comes 126 days later, which gives 45418.
  EXPECT_STREQ(node(sheet, "//*[@r='A2']/*[local-name()='v']").text().get(), "45418");
}

TEST(XlsxWriterStyles, DateSystemsAndTheirLimits) {
  // One value, the date system of its workbook and the text expected in the file. In the 1900
  // system 28 February 1900 is 59 and 1 March is 61, as 60 goes to the day that never was. In the
  // 1904 system 2 January 1904 is 1, so day 0 is 1 January. A time of day is a fraction of a day,
  // so noon is 0.5.
  struct example {
    bool date1904;
    cell_value value;
    const char* stored;
  };
  const example cases[] = {
      {false, date_only{1900, 1, 1}, "1"},
      {false, date_only{1900, 2, 28}, "59"},
      {false, date_only{1900, 3, 1}, "61"},
      {false, date_time{1900, 1, 1, 12, 0, 0, 0}, "1.5"},
      {false, date_only{9999, 12, 31}, "2958465"},
      {false, date_only{1899, 12, 31}, "1899-12-31"},  // before the epoch: its text
      {true, date_only{1904, 1, 2}, "1"},
      {true, date_only{1903, 12, 31}, "1903-12-31"},
      {false, time_of_day{12, 0, 0, 0}, "0.5"},
  };
  // The date system is a setting of the workbook, so the cases are shared out over two workbooks.
  for (bool date1904 : {false, true}) {
    auto wb = new_workbook();
    wb->date1904 = date1904;
    int row = 0;
    for (const example& e : cases)
      if (e.date1904 == date1904) wb->sheet(0).set_value(++row, 1, e.value);
    fs::path file = write_valid(*wb);
    auto sheet = parse_part(file, "xl/worksheets/sheet1.xml");
    row = 0;
    for (const example& e : cases) {
      if (e.date1904 != date1904) continue;
      auto c = node(sheet, "//*[local-name()='c'][@r='A" + std::to_string(++row) + "']");
      // A cell with a t attribute holds text, found two elements down; a number sits in the first
      // child itself. A date before the epoch takes the first way.
      std::string stored = c.attribute("t") ? c.first_child().first_child().text().get()
                                            : c.first_child().text().get();
      EXPECT_EQ(stored, e.stored);
    }
  }
}

TEST(XlsxWriterStyles, HyperlinkStyleAndBothKindsOfLink) {
  auto wb = new_workbook("rowlark");
  wb->add_sheet("sh00");
  worksheet& ws = wb->sheet(0);
  cell_style link = wb->styles.get(0);
  // The name alone does not bring the look with it: underline and theme colour are set here too,
  // and the font of the named style is checked for both below.
  link.named_style = "Hyperlink";
  link.fnt.underline = "single";
  link.fnt.col = color::from_theme(10);
  ws.set_value(1, 1, std::string("sh00"));
  ws.set_style(1, 1, link);
  // The leading # marks a place inside the workbook and is dropped in the file, so this link and
  // the form without it are stored alike.
  ws.hyperlinks.push_back({1, 1, "", "#'sh00'!A1"});
  ws.set_value(2, 1, std::string("web"));
  ws.set_style(2, 1, link);
  ws.hyperlinks.push_back({2, 1, "https://rowlark.example.org/", ""});
  // Nothing is set in A3, so a link must also be written for a cell without a value.
  ws.hyperlinks.push_back({3, 1, "", "'sh00'!B2"});  // the form without "#"
  fs::path file = write_valid(*wb);

  auto styles = parse_part(file, "xl/styles.xml");
  auto named = node(styles, "//cellStyles/cellStyle[@name='Hyperlink']");
  // 8 is the number under which Excel knows its own Hyperlink style.
  EXPECT_STREQ(named.attribute("builtinId").value(), "8");
  // The named style gives an index into cellStyleXfs, and the format found there gives an index
  // into fonts. Both count from 0, as the node sets do.
  int xf = named.attribute("xfId").as_int();
  auto style_xf = styles.select_nodes("//cellStyleXfs/xf")[static_cast<std::size_t>(xf)].node();
  auto font = styles.select_nodes("//fonts/font")[style_xf.attribute("fontId").as_uint()].node();
  EXPECT_TRUE(font.child("u"));
  EXPECT_STREQ(font.child("color").attribute("theme").value(), "10");
  // The format used by the cells must point back to the named style, or the cells would only look
  // like links.
  EXPECT_TRUE(node(styles, "//cellXfs/xf[@xfId='" + std::to_string(xf) + "']"));

  auto sheet = parse_part(file, "xl/worksheets/sheet1.xml");
  auto internal = node(sheet, "//*[local-name()='hyperlink'][@ref='A1']");
  EXPECT_STREQ(internal.attribute("location").value(), "'sh00'!A1");
  // A link within the workbook needs no relationship; only the web address goes through the rels
  // part.
  EXPECT_FALSE(internal.attribute("r:id"));
  EXPECT_STREQ(
      node(sheet, "//*[local-name()='hyperlink'][@ref='A3']").attribute("location").value(),
      "'sh00'!B2");
  auto external = node(sheet, "//*[local-name()='hyperlink'][@ref='A2']");
  auto rels = parse_part(file, "xl/worksheets/_rels/sheet1.xml.rels");
  // The sheet stores just an id for an external link, and the address is found under that id in
  // the sheet's relationships.
  auto rel = node(rels, "//*[@Id='" + std::string(external.attribute("r:id").value()) + "']");
  EXPECT_STREQ(rel.attribute("Target").value(), "https://rowlark.example.org/");
  EXPECT_STREQ(rel.attribute("TargetMode").value(), "External");

  auto back = read_xlsx(file);
  EXPECT_EQ(back->sheet(0).style(1, 1), link);
}

TEST(XlsxWriterStyles, TablesKeepTheirStyleNameAndNameTheirColumns) {
  auto wb = new_workbook();
  worksheet& ws = wb->sheet(0);
  // Covers each reason for a made-up name: an empty header, one that differs from an earlier one
  // only in case, and a number. The table is six columns wide, so F4 has no header cell at all.
  const cell_value heads[] = {std::string("label1"), std::string(""), std::string("Label1"),
                              std::int64_t{7}, std::string("x")};
  for (int c = 1; c <= 5; ++c) ws.set_value(4, c, heads[c - 1]);
  ws.set_value(5, 1, std::string("data"));
  ws.tables.push_back({"t_table1", "A4:F5", "s_table2", false, true, true, false});
  // A header alone: the table gets an empty data row, as a table must have one.
  ws.set_value(21, 3, std::string("シート名"));
  ws.tables.push_back({"t_table3", "C21:D21", "TableStyleMedium2", false, false, true, true});
  fs::path file = write_valid(*wb);

  auto t1 = parse_part(file, "xl/tables/table1.xml");
  auto info = node(t1, "//*[local-name()='tableStyleInfo']");
  // The workbook defines no such table style, but the name must be kept as given.
  EXPECT_STREQ(info.attribute("name").value(), "s_table2");
  EXPECT_STREQ(info.attribute("showLastColumn").value(), "1");
  EXPECT_STREQ(info.attribute("showColumnStripes").value(), "0");
  std::vector<std::string> names;
  for (auto c : t1.select_nodes("//*[local-name()='tableColumn']"))
    names.push_back(c.node().attribute("name").value());
  // Label1 clashes with label1 and gets a 2 at its end. Headers that are empty, missing or not
  // text become Column and their number.
  const std::vector<std::string> expected = {"label1",  "Column2", "Label12",
                                             "Column4", "x",       "Column6"};
  EXPECT_EQ(names, expected);
  auto back = read_xlsx(file);
  // The header cells must match the column names, so the writer stores the names in the cells as
  // well: D4 held the number 7 and reads back as Column4.
  for (int c = 1; c <= 6; ++c)  // the header cells say what the columns are called
    EXPECT_EQ(back->sheet(0).value(4, c), cell_value(expected[c - 1])) << c;
  auto t2 = parse_part(file, "xl/tables/table2.xml");
  // The range had one row, 21, and was extended to 22 for the data row.
  EXPECT_STREQ(node(t2, "/*").attribute("ref").value(), "C21:D22");
}

TEST(XlsxWriterStyles, ConditionalFormatWithDifferentialFillAndFont) {
  auto wb = new_workbook();
  worksheet& ws = wb->sheet(0);
  for (int r = 5; r <= 7; ++r) {
    ws.set_value(r, 15, std::int64_t{r});
    // Column S holds 5, 0 and 7 against 5, 6 and 7 in column O, so the two differ only in row 6.
    ws.set_value(r, 19, std::int64_t{r == 6 ? 0 : r});
  }
  conditional_format cf;
  cf.ref = "O5:Q7";
  // No operator is set, and the file must then say notEqual. S5 is relative to the top left cell
  // O5, so O6 is compared with S6.
  cf.formula = "S5";
  cf.stop_if_true = true;
  cf.dxf_fill = fill::solid(rgb_color("B09EB9"));
  cf.dxf_font.bold = true;
  ws.conditional_formats.push_back(cf);
  // push_back has stored a copy, so the same object can be changed into a second rule with the
  // same fill and font.
  cf.ref = "S5:U7";
  cf.formula = "=O5";  // a leading "=" is not part of the stored formula
  ws.conditional_formats.push_back(cf);
  fs::path file = write_valid(*wb);

  auto sheet = parse_part(file, "xl/worksheets/sheet1.xml");
  auto rules = sheet.select_nodes("//*[local-name()='cfRule']");
  ASSERT_EQ(rules.size(), 2u);
  auto rule = rules[0].node();
  EXPECT_STREQ(rule.parent().attribute("sqref").value(), "O5:Q7");
  EXPECT_STREQ(rule.attribute("type").value(), "cellIs");
  EXPECT_STREQ(rule.attribute("operator").value(), "notEqual");
  EXPECT_STREQ(rule.attribute("stopIfTrue").value(), "1");
  EXPECT_STREQ(rule.child("formula").text().get(), "S5");
  EXPECT_STREQ(rules[1].node().child("formula").text().get(), "O5");
  // Priorities decide which rule is applied first, so two rules of a sheet must not share one.
  EXPECT_NE(rule.attribute("priority").as_int(), rules[1].node().attribute("priority").as_int());
  // Both rules share one differential format: the fill colour in fgColor and bgColor.
  auto styles = parse_part(file, "xl/styles.xml");
  EXPECT_STREQ(node(styles, "//dxfs").attribute("count").value(), "1");
  auto dxf = node(styles, "//dxfs/dxf");
  EXPECT_TRUE(dxf.child("font").child("b"));
  // A differential format lists only what it changes. Bold was set and the size was not, so no
  // size may appear.
  EXPECT_FALSE(dxf.child("font").child("sz"));
  auto pattern = dxf.child("fill").child("patternFill");
  EXPECT_STREQ(pattern.attribute("patternType").value(), "solid");
  EXPECT_STREQ(pattern.child("fgColor").attribute("rgb").value(), "FFB09EB9");
  // In a differential solid fill Excel takes the colour from bgColor, while in a cell's own fill
  // it takes it from fgColor. The leading FF is the opaque alpha added to the six digits.
  EXPECT_STREQ(pattern.child("bgColor").attribute("rgb").value(), "FFB09EB9");
}

TEST(XlsxWriterStyles, WhatWouldMakeACorruptFileIsAnError) {
  // Applies one change to a workbook that is otherwise fine, so the error can only come from that
  // change. The file must not exist afterwards, not even in part.
  auto broken = [](auto change) {
    auto wb = new_workbook();
    wb->sheet(0).set_value(1, 1, std::string("a"));
    change(*wb);
    fs::path file = testing::scratch_dir() / "broken.xlsx";
    EXPECT_THROW(write_xlsx(*wb, file), xlsx_error);
    EXPECT_FALSE(fs::exists(file));
  };
  // Excel does not allow a slash in a sheet name.
  broken([](workbook& wb) { wb.sheet(0).set_title("a/b"); });
  // A sheet name may have 31 characters; this is one more.
  broken([](workbook& wb) { wb.sheet(0).set_title(std::string(32, 'x')); });
  broken([](workbook& wb) { wb.add_sheet("s"); });  // "S" ignoring case
  broken([](workbook& wb) {
    // A table name must not read like a cell reference, since formulas could not tell the two
    // apart.
    wb.sheet(0).tables.push_back({"A1", "A1:B3", "", false, false, true, false});
  });
  broken([](workbook& wb) {
    // A space is not allowed in a table name.
    wb.sheet(0).tables.push_back({"t 1", "A1:B3", "", false, false, true, false});
  });
  broken([](workbook& wb) {
    wb.sheet(0).tables.push_back({"t_a", "A1:B3", "", false, false, true, false});
    // The ranges do not touch; the clash is in the names, which are compared without regard to
    // case.
    wb.sheet(0).tables.push_back({"T_A", "D1:E3", "", false, false, true, false});
  });
  broken([](workbook& wb) {
    wb.sheet(0).tables.push_back({"t_a", "A1:B3", "", false, false, true, false});
    // The names differ here, but both ranges contain B3, and tables must not overlap.
    wb.sheet(0).tables.push_back({"t_b", "B3:C5", "", false, false, true, false});
  });
  broken([](workbook& wb) {
    // The second corner of the range is absent.
    wb.sheet(0).tables.push_back({"t_a", "A1:", "", false, false, true, false});
  });
  broken([](workbook& wb) {
    conditional_format cf;
    cf.ref = "A1:A2";
    cf.op = "between";  // needs two formulas
    cf.formula = "1";
    wb.sheet(0).conditional_formats.push_back(cf);
  });
  // The row comes before the column, so this is not a cell reference.
  broken([](workbook& wb) { wb.sheet(0).frozen_at = "5N"; });
  // A formula may have 8192 characters; this is one more.
  broken([](workbook& wb) { wb.sheet(0).set_formula(2, 1, std::string(8193, '1')); });
}

}  // namespace
}  // namespace rowlark

// Whole runs: source workbooks written to files, compared, and the report read back as a
// reviewer would see it.
#include "run/comparison_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "diag/dlog.h"
#include "engine/constants.h"
#include "report/summary_sheet.h"
#include "tests/engine/engine_test_base.h"
#include "tests/support/test_support.h"
#include "tests/support/zip_fixture.h"
#include "tests/xlsx/xlsx_writer_support.h"
#include "xlsx/model/file_path.h"
#include "xlsx/read/reader.h"
#include "xlsx/write/writer.h"

namespace rowlark {
namespace {

namespace fs = std::filesystem;
using testing::parse_part;

// The parts of a written package that the reader does not bring back: formulas, hyperlinks,
// tables, panes and conditional formats, found through the workbook's relationships.
class package {
 public:
  // Only the path is held, so each query parses the parts it needs from the file again and sees
  // what is on disk at that moment.
  explicit package(fs::path file) : file_(std::move(file)) {}

  pugi::xml_document sheet(const std::string& title) const {
    return parse_part(file_, sheet_part(title));
  }
  // The std::string is built before the temporary document dies at the end of the full expression,
  // so the text outlives it. A cell with no formula, or one that is absent, gives an empty string,
  // since pugixml's null nodes read as empty.
  std::string formula(const std::string& title, const std::string& ref) const {
    return sheet(title).select_node(("//c[@r='" + ref + "']/f").c_str()).node().text().get();
  }
  // Table parts come back in the order of the sheet's relationships. The match is on the end of
  // the Type address, so the namespace in front of it does not matter.
  std::vector<pugi::xml_document> tables(const std::string& title) const {
    std::string part = sheet_part(title);
    std::vector<pugi::xml_document> out;
    const pugi::xml_document links = rels(part);  // outlives the loop over its nodes
    for (auto rel : links.select_nodes("//Relationship"))
      if (std::string(rel.node().attribute("Type").value()).ends_with("/table"))
        out.push_back(parse_part(file_, resolve(part, rel.node().attribute("Target").value())));
    return out;
  }
  // The cell's hyperlink gives only a relationship id; the address itself stands in the sheet's
  // relationship part, so this takes two look-ups.
  std::string external_target(const std::string& title, const std::string& ref) const {
    std::string part = sheet_part(title);
    std::string id = sheet(title)
                         .select_node(("//hyperlink[@ref='" + ref + "']").c_str())
                         .node()
                         .attribute("r:id")
                         .value();
    return rels(part)
        .select_node(("//Relationship[@Id='" + id + "']").c_str())
        .node()
        .attribute("Target")
        .value();
  }

 private:
  // Follows the package convention: "xl/worksheets/sheet1.xml" has its relationships in
  // "xl/worksheets/_rels/sheet1.xml.rels". The part name must contain a slash for the split to
  // work.
  static std::string rels_of(const std::string& part) {
    auto slash = part.rfind('/');
    return part.substr(0, slash) + "/_rels/" + part.substr(slash + 1) + ".rels";
  }
  pugi::xml_document rels(const std::string& part) const {
    return parse_part(file_, rels_of(part));
  }
  // Turns a relationship target into a part name without a leading slash. A target starting with
  // "/" counts from the package root; others count from the folder of the source part.
  // "../tables/table1.xml" seen from "xl/worksheets/sheet1.xml" drops "worksheets" and gives
  // "xl/tables/table1.xml".
  static std::string resolve(const std::string& from, std::string target) {
    if (target.starts_with("/")) return target.substr(1);
    std::string dir = from.substr(0, from.rfind('/'));
    while (target.starts_with("../")) {
      target = target.substr(3);
      dir = dir.substr(0, dir.rfind('/'));
    }
    return dir + "/" + target;
  }
  // Goes from title to r:id in the workbook part, then from that id to a target in its
  // relationships, so nothing depends on how the writer names or numbers sheet parts. The title is
  // put between single quotes in the XPath, so it must not contain one.
  std::string sheet_part(const std::string& title) const {
    auto wb = parse_part(file_, "xl/workbook.xml");
    std::string id =
        wb.select_node(("//sheet[@name='" + title + "']").c_str()).node().attribute("r:id").value();
    std::string target = rels("xl/workbook.xml")
                             .select_node(("//Relationship[@Id='" + id + "']").c_str())
                             .node()
                             .attribute("Target")
                             .value();
    return resolve("xl/workbook.xml", target);
  }
  fs::path file_;
};

// Holds the state of one test: the input and output paths, the pairs asked for, the table name
// counter and the last outcome. Tests set the paths and call add() before run(), then look at
// outcome, at the log or at the report read back.
class Run : public testing::engine_test {
 protected:
  void SetUp() override {
    engine_test::SetUp();
    dir = folder;
  }

  // L and R: a header and four rows; R edits "banana", inserts "new" and drops "damson".
  void write_sources() {
    auto l = workbook::create();
    worksheet& ls = l->sheet(0);
    ls.set_title("Sheet1");
    l->add_sheet("Other").set_value(1, 1, std::string("only in L"));
    fill_rows(ls, {{"id", "name", "qty"}},
              {{1, "apple", 10}, {2, "banana", 20}, {3, "cherry", 30}, {4, "damson", 40}});
    // Two of L's three columns share the width 12, while R sets one column and leaves two at its
    // default. The width check on the detail sheet relies on this contrast.
    ls.default_column_width = 9.0;
    ls.set_column_width(1, 12.0);
    ls.set_column_width(2, 12.0);
    ls.set_column_width(3, 20.0);
    write_xlsx(*l, left);

    auto r = workbook::create();
    worksheet& rs = r->sheet(0);
    rs.set_title("Sheet1");
    fill_rows(rs, {{"id", "name", "qty"}},
              {{1, "apple", 10}, {2, "banana", 25}, {9, "new", 1}, {3, "cherry", 30}});
    rs.default_column_width = 10.0;
    rs.set_column_width(1, 14.0);
    write_xlsx(*r, right);
  }

  struct item {
    std::int64_t id;
    const char* name;
    std::int64_t qty;
  };
  // Writes the heading in row 1 and item k, counted from 0, in row k + 2, always over three
  // columns. Only head[0] is read, and it must have three entries. The bold, shaded and "0.0"
  // styles are there so that tests can tell whether formats are carried into the report.
  static void fill_rows(worksheet& ws, const std::vector<std::vector<const char*>>& head,
                        const std::vector<item>& items) {
    cell_style bold;
    bold.fnt.bold = true;
    for (int c = 1; c <= 3; ++c) {
      ws.set_value(1, c, std::string(head[0][c - 1]));
      ws.set_style(1, c, bold);
    }
    cell_style shaded, decimals;
    shaded.fil = fill::solid(rgb_color("FFF2CC"));
    decimals.number_format = "0.0";
    int r = 2;
    for (const item& i : items) {
      ws.set_value(r, 1, i.id);
      ws.set_value(r, 2, std::string(i.name));
      ws.set_style(r, 2, shaded);
      ws.set_value(r, 3, i.qty);
      ws.set_style(r, 3, decimals);
      ++r;
    }
  }

  // Adds a pair to the next run's request, as the pair list holds it.
  void add(const char* l, const char* r, const char* threshold = "1.00", const char* cols = "") {
    // The threshold must be one that parses, because the result is dereferenced unchecked. The
    // column text is passed on raw, so tests can hand in texts that do not parse. A pair's
    // position in the list, from 0, becomes its key and the number in its sheet name.
    pairs.push_back({l, r, *similarity_threshold::parse(threshold), cols});
  }
  // Runs the comparison; the saved path, or the kind of failure and its reason.
  std::string run(char sep = '/') {
    // The separator affects how paths are shown in the report, not which files are opened. The
    // full result stays in outcome for checks that the returned string cannot carry.
    comparison_request request;
    request.report_path = out.string();
    request.left_path = left;
    request.right_path = right;
    request.separator = sep;
    // The pair list is not cleared, so a second run in the same test compares the same pairs
    // again.
    for (const sheet_pair& p : pairs) request.pairs.push_back(prepare_pair(p));
    outcome = compare_workbooks(request, names);
    if (outcome.saved()) return outcome.report_path;
    switch (outcome.failure) {
      case failure_kind::unreadable_source:
        return "unreadable: " + outcome.failed_file;
      case failure_kind::unwritable_report:
        return "unwritable: " + outcome.failed_file;
      case failure_kind::report_too_large:
        return "too large: " + outcome.reason;
      // These two kinds have no file or limit to name, so they fall through to the bare reason
      // below.
      case failure_kind::nothing_compared:
      case failure_kind::out_of_memory:
        break;
    }
    return outcome.reason;
  }

  std::unique_ptr<workbook> report() {
    // EXPECT is used since gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns one. The report is therefore read even if the validity check has
    // failed.
    EXPECT_TRUE(testing::xlsx_valid(out));
    return read_xlsx(out);
  }

  // The log's messages, without the time and the source line.
  std::vector<std::string> log_messages() const {
    std::ifstream in(log_folder / "rowlark.log");
    std::vector<std::string> messages;
    std::string line;
    while (std::getline(in, line)) {
      // Skips past the second ", " and keeps the remainder whole, commas included: "time, line, -,
      // Sheet1, find ok" becomes "-, Sheet1, find ok".
      auto second = line.find(", ", line.find(", ") + 2);
      messages.push_back(line.substr(second + 2));
    }
    return messages;
  }

  fs::path dir;
  std::string left, right;
  fs::path out;
  std::vector<sheet_pair> pairs;
  // Passed to each run by this fixture, so names given out in a first run are not given out again
  // in a second one.
  table_names names;  // counts on from run to run, as in the window
  comparison_outcome outcome;
};

std::string text(const worksheet& ws, int row, int col) {
  // get_if gives null when the cell holds another kind of value; the marker then makes a failed
  // comparison readable instead of dereferencing null.
  auto* s = std::get_if<cell_text>(&ws.value(row, col));
  return s ? s->str() : "<not text>";
}

// The flag column as a reviewer sees it: "x" or nothing.
std::string flag(const worksheet& ws, int row) {
  // A flag cell holding something other than text comes back as "<not text>", so it cannot pass
  // for an unflagged row.
  return is_empty(ws.value(row, 6)) ? "" : text(ws, row, 6);
}

// All four marks have to be present: solid fill, this colour, bold and shrink-to-fit. EXPECT_FALSE
// on this function therefore shows only that at least one is missing.
bool highlighted(const worksheet& ws, int row, int col) {
  const cell_style& s = ws.style(row, col);
  return s.fil.pattern == "solid" && s.fil.fg == rgb_color("B09EB9") && s.fnt.bold &&
         s.align.shrink_to_fit;
}

// Adds the small L and R sources to the fixture. Tests that make their own larger files derive
// from Run directly and set the paths themselves.
class Report : public Run {
 protected:
  void SetUp() override {
    // Must come first, because the paths below are built from dir.
    Run::SetUp();
    left = (dir / "L.xlsx").string();
    right = (dir / "R.xlsx").string();
    out = dir / "report.xlsx";
    write_sources();
  }
};

TEST_F(Report, TwoPairsGiveTheSummaryAndBothDetailSheets) {
  add("Sheet1", "Sheet1", "0.85", "");
  add("Sheet1", "Sheet1", "1.00", "A/B");
  ASSERT_EQ(run(), out.string());
  auto wb = report();
  ASSERT_EQ(wb->sheet_count(), 3u);
  EXPECT_EQ(wb->sheet(0).title(), "rowlark");
  EXPECT_EQ(wb->sheet(1).title(), "sh00");
  EXPECT_EQ(wb->sheet(2).title(), "sh01");
  package pkg(out);

  // sh00 at 0.85: (1,1) (2,2) (3,3) (-,4) (4,5) (5,-)
  const worksheet& d = wb->sheet(1);
  EXPECT_EQ(d.max_row(), 10);
  // The cells hold ROW() - 4 as a formula; what the reader brings back is the value stored beside
  // it, so both are checked. Detail row r shows line r - 4 of the alignment.
  for (int r = 5; r <= 10; ++r) EXPECT_EQ(d.value(r, 1), cell_value(std::int64_t{r - 4}));
  EXPECT_EQ(pkg.formula("sh00", "A10"), "ROW() - 4");
  // The flagged lines are the edited banana, the inserted "new" and the dropped "damson".
  const char* flags[] = {"", "", "x", "x", "", "x"};
  for (int r = 5; r <= 10; ++r) EXPECT_EQ(flag(d, r), flags[r - 5]) << r;
  EXPECT_EQ(text(d, 7, 8), "0.89");  // "2banana20" against "2banana25": 16 / 18
  EXPECT_EQ(text(d, 5, 8), "1.00");
  // A row found in R only has nothing to be compared with, so it has no similarity, and L's joined
  // text in column 2 is empty too.
  EXPECT_TRUE(is_empty(d.value(8, 8)));
  EXPECT_EQ(text(d, 8, 3), "9new1");
  EXPECT_TRUE(is_empty(d.value(8, 2)));

  // Copies keep their formats in both regions; the merged cell of the change reads L ⇒ R.
  EXPECT_TRUE(d.style(5, 15).fnt.bold);                             // L header "id"
  EXPECT_EQ(d.style(6, 16).fil, fill::solid(rgb_color("FFF2CC")));  // L "apple"
  // With three source columns the detail sheet runs: L in 15 to 17, R in 19 to 21, merged in 23 to
  // 25. Row numbers stand in the columns between and after them. Column 21 is thus R's third
  // column.
  EXPECT_EQ(d.value(7, 21), cell_value(std::int64_t{25}));          // R qty
  EXPECT_EQ(d.style(7, 21).number_format, "0.0");
  // An unchanged cell in the merged region stays a number; only a changed one becomes text with
  // the arrow.
  EXPECT_EQ(d.value(7, 23), cell_value(std::int64_t{2}));  // unchanged merged copy
  EXPECT_FALSE(highlighted(d, 7, 23));
  EXPECT_EQ(text(d, 7, 25), "20\n \u21D2 \n25");
  EXPECT_TRUE(highlighted(d, 7, 25));
  EXPECT_EQ(d.style(7, 25).number_format, "0.0");
  // A side with no row contributes an empty string but the arrow remains, so an insertion starts
  // with the line break and a deletion, as in row 10, ends with it.
  EXPECT_EQ(text(d, 8, 23), "\n \u21D2 \n9");
  EXPECT_TRUE(highlighted(d, 8, 23));
  EXPECT_EQ(text(d, 10, 24), "damson\n \u21D2 \n");
  // Row numbers: L before the regions of its side, R after the merged region.
  EXPECT_EQ(d.value(8, 18), cell_value(std::int64_t{4}));
  EXPECT_TRUE(is_empty(d.value(8, 22)));
  EXPECT_EQ(d.value(8, 26), cell_value(std::int64_t{4}));
  EXPECT_EQ(d.value(10, 22), cell_value(std::int64_t{5}));
  EXPECT_TRUE(is_empty(d.value(10, 26)));

  // Widths: L's 12 prevails (2 of 3) and gives way to its default 9; R has no prevailing width.
  const std::optional<double> widths[] = {9, 9, 20, 5, 14, 10, 10, 5, 9, 9, 20, 5};
  for (int c = 15; c <= 26; ++c) EXPECT_EQ(d.column_width(c), widths[c - 15]) << c;
  // Hidden are the joined texts in 2 and 3 and the working columns 8 to 13; the line number, the
  // flag and the reviewers' columns stay in view.
  for (int c = 1; c <= 14; ++c)
    EXPECT_EQ(d.column_hidden(c), c == 2 || c == 3 || (c >= 8 && c <= 13)) << c;

  auto t0 = pkg.tables("sh00");
  ASSERT_EQ(t0.size(), 1u);
  auto tab = t0[0].child("table");
  // A table and its style draw consecutive numbers from one counter: 1 and 2 here, 3 and 4 for
  // sh01, 5 and 6 for the summary.
  EXPECT_STREQ(tab.attribute("displayName").value(), "t_table1");
  // The heading is row 4 and the data starts in row 5. The table ends at Y, column 25, so R's last
  // row number in column 26 lies outside it.
  EXPECT_STREQ(tab.attribute("ref").value(), "A4:Y10");
  EXPECT_STREQ(tab.child("tableStyleInfo").attribute("name").value(), "s_table2");
  auto sheet0 = pkg.sheet("sh00");
  // The first scrolling cell is N5, which keeps the heading rows 1 to 4 and columns A to M in
  // place.
  EXPECT_STREQ(sheet0.select_node("//pane").node().attribute("topLeftCell").value(), "N5");
  auto cf = sheet0.select_nodes("//conditionalFormatting");
  ASSERT_EQ(cf.size(), 2u);
  EXPECT_STREQ(cf[0].node().attribute("sqref").value(), "O5:Q10");
  // The reference is relative to the range's first cell: O5 is compared with S5, P6 with T6 and so
  // on, four columns to the right. The second rule points back the other way, so a difference is
  // marked on both sides.
  EXPECT_STREQ(cf[0].node().select_node(".//formula").node().text().get(), "S5");
  EXPECT_STREQ(cf[1].node().attribute("sqref").value(), "S5:U10");
  EXPECT_STREQ(cf[1].node().select_node(".//formula").node().text().get(), "O5");
  EXPECT_STREQ(cf[0].node().child("cfRule").attribute("operator").value(), "notEqual");

  // sh01 keys on A and flags on B only: banana's changed quantity is highlighted, not flagged.
  const worksheet& d1 = wb->sheet(2);
  // Column 2 holds the joined text of the difference columns, not of the match columns. With "A/B"
  // that is B alone, hence "banana" without its id or quantity.
  EXPECT_EQ(text(d1, 7, 2), "banana");
  EXPECT_EQ(flag(d1, 7), "");
  EXPECT_TRUE(highlighted(d1, 7, 25));
  // Row 1 records the settings the pair was compared with. The threshold given as "1.00" is
  // written there as 1.0.
  EXPECT_NE(text(d1, 1, 18).find("threshold=1.0. target_columns=\"A/B\"."), std::string::npos);
  // One side is a std::string so that the characters are compared; two char pointers would be
  // compared by address.
  EXPECT_EQ(pkg.tables("sh01")[0].child("table").attribute("displayName").value(),
            std::string("t_table3"));
}

TEST_F(Report, SummarySheetReadsAsTheReviewReport) {
  add("Sheet1", "Sheet1", "0.85", "");
  add("Sheet1", "Sheet1", "1.00", "A/B");
  // The backslash must show up in the paths on the summary sheet, while the files are still opened
  // by the paths as given.
  ASSERT_EQ(run('\\'), out.string());
  auto wb = report();
  const worksheet& s = wb->sheet(0);
  package pkg(out);

  EXPECT_EQ(text(s, 1, 1), "エクセルシートの比較・差分結果報告書");
  EXPECT_EQ(s.style(1, 1).fnt.size, 22);
  EXPECT_TRUE(s.style(1, 1).fnt.bold);
  EXPECT_EQ(text(s, 2, 10), "check1");
  EXPECT_EQ(text(s, 2, 12), "review");
  const border& j2 = s.style(2, 10).brd;
  EXPECT_EQ(j2.left.style, "thin");
  // The left edge has a line style but no explicit RGB colour, unlike the right edge checked next.
  EXPECT_FALSE(j2.left.col.k == color::kind::rgb);
  EXPECT_EQ(j2.right.col, rgb_color("696969"));
  // No line is drawn between rows 3 and 4 at the cells checked here; the lower edge comes at the
  // bottom of row 4.
  EXPECT_EQ(s.style(3, 11).brd.bottom.style, "");
  EXPECT_EQ(s.style(4, 12).brd.top.style, "");
  EXPECT_EQ(s.style(4, 12).brd.bottom.style, "thin");
  EXPECT_EQ(s.style(4, 12).align.vertical, "center");
  std::string lshown = left, rshown = right;
  std::replace(lshown.begin(), lshown.end(), '/', '\\');
  std::replace(rshown.begin(), rshown.end(), '/', '\\');
  EXPECT_EQ(text(s, 5, 3), "ファイル名(L)  " + lshown);
  EXPECT_EQ(text(s, 6, 3), "ファイル名(R)  " + rshown);
  EXPECT_EQ(text(s, 10, 3), "本書の活用手順");
  EXPECT_EQ(text(s, 19, 2), "比較結果、および その結果の目視確認結果を下表に記します");
  const char* heads[] = {"シート名", "L",    "R",      "比較方法", "差分",
                         "差分行数", "備考", "check1", "check2"};
  for (int c = 3; c <= 11; ++c) EXPECT_EQ(text(s, 21, c), heads[c - 3]);

  // The lines, with the values their formulas give before anyone has reviewed.
  EXPECT_EQ(text(s, 22, 3), "sh00");
  EXPECT_EQ(s.style(22, 3).named_style, "Hyperlink");
  EXPECT_EQ(text(s, 22, 6), "0.85 / ");
  EXPECT_EQ(text(s, 23, 6), "1.00 / A/B");
  EXPECT_EQ(pkg.formula("rowlark", "G22"), "IF(H22 <> 0, \"あり\", \"なし\")");
  // Pair lines start at row 22, so the pair with key 1 is in row 23. Its count takes in the whole
  // flag column of its own detail sheet.
  EXPECT_EQ(pkg.formula("rowlark", "H23"), "COUNTIF('sh01'!F:F, \"x\")");
  EXPECT_EQ(pkg.formula("rowlark", "J22"),
            "IF(SUMPRODUCT(('sh00'!F:F=\"x\")*('sh00'!D:D<>\"\"))=H22, \"OK\", \"NG\")");
  // check1 looks at column D of the detail sheet and check2 at column E; otherwise the two
  // formulas are alike.
  EXPECT_EQ(pkg.formula("rowlark", "K23"),
            "IF(SUMPRODUCT(('sh01'!F:F=\"x\")*('sh01'!E:E<>\"\"))=H23, \"OK\", \"NG\")");
  EXPECT_EQ(text(s, 22, 7), "あり");
  EXPECT_EQ(s.value(22, 8), cell_value(std::int64_t{3}));
  EXPECT_EQ(s.value(23, 8), cell_value(std::int64_t{2}));
  // Nobody has filled in D or E yet, so the sum is 0 against 3 flagged rows and the result is NG.
  // The writer has to store such values itself, because the reader does not calculate formulas.
  EXPECT_EQ(text(s, 22, 10), "NG");
  EXPECT_EQ(text(s, 23, 11), "NG");
  // Kept in a variable because link below only points into the document and would dangle if it
  // were a temporary.
  const auto summary_xml = pkg.sheet("rowlark");
  auto link = summary_xml.select_node("//hyperlink[@ref='C23']").node();
  EXPECT_STREQ(link.attribute("location").value(), "'sh01'!A1");
  for (int r = 21; r <= 23; ++r)
    for (int c = 3; c <= 11; ++c) EXPECT_EQ(s.style(r, c).brd.top.col, rgb_color("696969"));
  // The frame ends with the last pair line; the row after it has no top line of its own.
  EXPECT_EQ(s.style(24, 3).brd.top.style, "");

  auto tabs = pkg.tables("rowlark");
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_STREQ(tabs[0].child("table").attribute("displayName").value(), "t_table5");
  EXPECT_STREQ(tabs[0].child("table").attribute("ref").value(), "C21:K23");
  EXPECT_STREQ(tabs[0].child("table").child("tableStyleInfo").attribute("name").value(),
               "s_table6");

  // Notes from T + 1 = 25 to T + 12 = 36, the closing line in B38.
  EXPECT_EQ(text(s, 25, 2), "詳細は各シートを参照ください");
  EXPECT_EQ(text(s, 27, 2), "＜補足・注意事項＞");
  EXPECT_EQ(text(s, 30, 2), "\u3000\u3000そうでなければ NG を入れています");
  EXPECT_EQ(text(s, 36, 2),
            "\u3000・オブジェクト、メモ、コメント、セル結合、行・列の幅などは非対応です");
  EXPECT_TRUE(is_empty(s.value(37, 2)));
  // The elapsed time allows a single digit of seconds and no minutes, so this also fails if the
  // run takes ten seconds or more.
  std::regex closing(
      R"(Created by rowlark v\.1\.03 on \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\. It took 0:00:\d\.\d\d second\.)");
  EXPECT_TRUE(std::regex_match(text(s, 38, 2), closing)) << text(s, 38, 2);
  EXPECT_EQ(pkg.external_target("rowlark", "B38"), homepage);
  EXPECT_STREQ(parse_part(out, "docProps/core.xml").select_node("//dc:creator").node().text().get(),
               "rowlark");
  // The summary is the sheet that is in front when the report is opened.
  EXPECT_STREQ(
      pkg.sheet("rowlark").select_node("//sheetView").node().attribute("tabSelected").value(), "1");
}

TEST_F(Report, LogRecordsTheRunStepByStep) {
  add("Sheet1", "Sheet1", "1.00", "");
  add("Nope", "Sheet1", "1.00", "");
  add("Sheet1", "Sheet1", "1.00", "A-C");
  ASSERT_EQ(run(), out.string());
  // The whole log is compared, so an extra or reordered record fails too. The pair with "Nope"
  // still logs R's look-up before its error and has no start record. The pair with "A-C" logs the
  // bad text and starts all the same.
  const std::vector<std::string> want = {
      "-, " + left + ", " + right,
      "-, Sheet1, find ok",
      "-, Sheet1, find ok",
      "-, start(Sheet1)",
      "-, Sheet1, find ok",
      "e: 指定されたシートが存在しませんでした",
      "e, no sheet \"Nope\" in " + left,  // each fixed record is followed by the reason
      "-, Sheet1, find ok",
      "-, Sheet1, find ok",
      "e, invalid target columns string, A-C",
      "e, 不正な列指定: A-C",
      "-, start(Sheet1)",
      "-, " + out.string() + " に保存しました",
  };
  EXPECT_EQ(log_messages(), want);

  // The missing pair leaves a gap: sh00 and sh02, two table lines.
  auto wb = report();
  ASSERT_EQ(wb->sheet_count(), 3u);
  // Sheet names follow the pair's key, not the count of sheets written, while the lines on the
  // summary close up without a gap.
  EXPECT_EQ(wb->sheet(2).title(), "sh02");
  EXPECT_EQ(text(wb->sheet(0), 23, 3), "sh02");
  EXPECT_TRUE(is_empty(wb->sheet(0).value(24, 3)));
  // After the failed parse the pair keys and joins over every column.
  EXPECT_EQ(text(wb->sheet(2), 5, 2), "idnameqty");
  EXPECT_NE(text(wb->sheet(2), 1, 18).find("target_columns=\"A-C\"."), std::string::npos);

  // The outcome says the same: two pairs compared, one left out, one text that did not parse.
  ASSERT_EQ(outcome.compared.size(), 2u);
  EXPECT_EQ(outcome.compared[1].key, 2);
  EXPECT_EQ(outcome.compared[1].detail_sheet, "sh02");
  const pair_counts& c = outcome.compared[0].counts;
  EXPECT_EQ(c.left_rows, 5u);
  EXPECT_EQ(c.right_rows, 5u);
  EXPECT_EQ(c.identical, 2u);  // the heading and apple; the search for cherry ends too soon
  EXPECT_EQ(c.similar, 0u);
  EXPECT_EQ(c.left_only, 3u);
  EXPECT_EQ(c.right_only, 3u);
  // Flagged rows are the similar, left-only and right-only ones: 0 + 3 + 3 = 6. On each side the 2
  // identical rows and the 3 unmatched ones add up to its 5 rows.
  EXPECT_EQ(c.flagged, 6u);
  // The other compared pair falls back to every column at the same threshold, so it gives the same
  // 6 and the total is 12.
  EXPECT_EQ(c.flagged, outcome.flagged() / 2);
  ASSERT_EQ(outcome.skipped.size(), 1u);
  EXPECT_EQ(outcome.skipped[0].key, 1);
  EXPECT_TRUE(outcome.skipped[0].left_missing);
  EXPECT_FALSE(outcome.skipped[0].right_missing);
  EXPECT_EQ(outcome.unparsed, std::vector<int>{2});
}

// The order of the pairs matters: the text that fails comes after a valid "A/C". If C were left
// over from that pair, the heading would read "qty" instead of all three names joined.
TEST_F(Report, FailedParseDoesNotBorrowTheLastDifferenceColumns) {
  add("Sheet1", "Sheet1", "1.00", "/B");
  add("Sheet1", "Sheet1", "1.00", "A/C");
  add("Sheet1", "Sheet1", "1.00", "A/Q-");  // the match half parses, the other does not
  ASSERT_EQ(run(), out.string());
  auto wb = report();
  EXPECT_EQ(text(wb->sheet(1), 5, 2), "name");
  EXPECT_EQ(text(wb->sheet(2), 5, 2), "qty");
  EXPECT_EQ(text(wb->sheet(3), 5, 2), "idnameqty");
}

TEST_F(Report, NoComparedPairLeavesTheTableOut) {
  add("Sheet1", "Missing", "1.00", "");
  ASSERT_EQ(run(), out.string());
  auto wb = report();
  ASSERT_EQ(wb->sheet_count(), 1u);
  const worksheet& s = wb->sheet(0);
  EXPECT_EQ(text(s, 21, 3), "シート名");
  EXPECT_EQ(s.style(21, 11).brd.bottom.col, rgb_color("696969"));
  EXPECT_TRUE(package(out).tables("rowlark").empty());
  // Two numbers have been used up even though the report contains no table.
  EXPECT_EQ(names.count(), 2);
  // The notes move with the table. With p compared pairs they start in row 23 + p and the closing
  // line is in row 36 + p: 23 and 36 here, 25 and 38 with two pairs.
  EXPECT_EQ(text(s, 23, 2), "詳細は各シートを参照ください");
  EXPECT_NE(text(s, 36, 2).find("Created by rowlark"), std::string::npos);
}

TEST_F(Report, TableNamesCountOnFromOneRunToTheNext) {
  add("Sheet1", "Sheet1", "1.00", "");
  ASSERT_EQ(run(), out.string());
  ASSERT_TRUE(testing::xlsx_valid(out));
  // A new path keeps the second report apart from the first; pairs and names carry over.
  out = dir / "second.xlsx";
  ASSERT_EQ(run(), out.string());
  ASSERT_TRUE(testing::xlsx_valid(out));
  package pkg(out);
  // The first run used 1 and 2 for the detail sheet and 3 and 4 for the summary, so the second
  // goes on with 5 and 7 as its table names.
  EXPECT_STREQ(pkg.tables("sh00")[0].child("table").attribute("displayName").value(), "t_table5");
  EXPECT_STREQ(pkg.tables("rowlark")[0].child("table").attribute("displayName").value(),
               "t_table7");
}

TEST_F(Report, FailuresAreReportedAndSaveNothing) {
  add("Sheet1", "Sheet1", "1.00", "");
  std::string good_left = left;
  left = (dir / "missing.xlsx").string();
  EXPECT_EQ(run(), "unreadable: " + left);
  EXPECT_EQ(outcome.failed_step, run_step::reading_left);
  EXPECT_FALSE(fs::exists(out));
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // run reads it.
  std::ofstream(dir / "notes.xlsx") << "not a workbook";
  left = good_left;
  right = (dir / "notes.xlsx").string();
  EXPECT_EQ(run(), "unreadable: " + right);
  EXPECT_EQ(outcome.failed_step, run_step::reading_right);
  EXPECT_EQ(outcome.reason, right + ": not a zip package");
  EXPECT_FALSE(fs::exists(out));
  right = (dir / "R.xlsx").string();
  out = dir / "no" / "such" / "folder" / "report.xlsx";
  EXPECT_EQ(run(), "unwritable: " + out.string());

  // Each fixed record is followed by the reader's reason.
  auto log = log_messages();
  // The log is appended to from run to run. Each of the two failed reads leaves three records, the
  // paths and then two errors, so the second run's errors are at 4 and 5.
  ASSERT_GE(log.size(), 6u);
  std::string missing = (dir / "missing.xlsx").string(), notes = (dir / "notes.xlsx").string();
  EXPECT_EQ(log[1], "e, 指定されたファイル（" + missing + "）が開けませんでした");
  EXPECT_EQ(log[2], "e, " + missing + ": no such file");
  EXPECT_EQ(log[4], "e, 指定されたファイル（" + notes + "）が開けませんでした");
  EXPECT_EQ(log[5], "e, " + notes + ": not a zip package");
  // The save is told as it begins, then its failure with the writer's reason.
  EXPECT_EQ(log[log.size() - 3], "-, " + out.string() + " に保存しました");
  EXPECT_EQ(log[log.size() - 2],
            "e, 指定されたファイル（" + out.string() + "）に保存できませんでした");
  // Only the start is checked, since the rest of the reason is not fixed by this test.
  EXPECT_TRUE(log.back().starts_with("e, cannot save " + out.string() + ": ")) << log.back();
}

// Progress comes step by step in order, and "reading R" is told while R is still being read
// (R is read beside L, so what a caller waits for once L is in is R).
TEST_F(Report, ProgressTellsEachStepInOrderAndRWhileItIsRead) {
  add("Sheet1", "Sheet1", "1.00", "");
  add("Sheet1", "Sheet1", "1.00", "");
  std::vector<progress> told;
  std::atomic<bool> r_told = false;
  // The request is built by hand because run() sets neither on_progress nor load, the two hooks
  // this test needs.
  comparison_request request;
  request.report_path = out.string();
  request.left_path = left;
  request.right_path = right;
  for (const sheet_pair& p : pairs) request.pairs.push_back(prepare_pair(p));
  request.on_progress = [&](const progress& p) {
    told.push_back(p);
    if (p.step == run_step::reading_right) r_told = true;
  };
  // Atomic, like r_told, because R is loaded beside L and the loader may be on another thread than
  // the progress callback.
  std::atomic<bool> told_before_r_was_in = false;
  request.load = [&](const std::string& path, std::uint64_t max_cells) {
    if (path == right) {
      // R's loader holds back until "reading R" has been told. The wait is capped at 5000 sleeps
      // of a millisecond, so if the step is told too late the test fails instead of hanging.
      for (int i = 0; !r_told && i < 5000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      told_before_r_was_in = r_told.load();
    }
    return read_xlsx(path_from_utf8(path), read_limits{max_cells});
  };
  ASSERT_TRUE(compare_workbooks(request, names).saved());
  EXPECT_TRUE(told_before_r_was_in);

  std::vector<std::pair<run_step, int>> steps;
  for (const progress& p : told) {
    EXPECT_EQ(p.pairs, 2);
    EXPECT_GE(p.fraction, 0.0);
    EXPECT_LE(p.fraction, 1.0);
    // Runs of the same step and pair are folded into one, so the number of reports within a step
    // does not matter. Pairs count from 1 here, and 0 stands for a step that belongs to no pair.
    if (steps.empty() || steps.back() != std::pair(p.step, p.pair))
      steps.emplace_back(p.step, p.pair);
  }
  using s = run_step;
  // Each pair is told as it is aligned, and again as its rows are made while the report is
  // written.
  EXPECT_EQ(steps, (std::vector<std::pair<run_step, int>>{{s::reading_left, 0},
                                                          {s::reading_right, 0},
                                                          {s::comparing, 1},
                                                          {s::comparing, 2},
                                                          {s::comparing, 1},
                                                          {s::comparing, 2},
                                                          {s::writing, 0}}));
  EXPECT_EQ(told.back().fraction, 1.0);
}

// L and R are read at once, yet with both unreadable only L is told, as when read in turn.
TEST_F(Report, TwoUnreadableSourcesLogTheLeftOneOnly) {
  add("Sheet1", "Sheet1", "1.00", "");
  left = (dir / "missing.xlsx").string();
  right = (dir / "also_missing.xlsx").string();
  EXPECT_EQ(run(), "unreadable: " + left);
  auto log = log_messages();
  // One record for the paths and two for L; anything told about R would make it four or more.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "e, 指定されたファイル（" + left + "）が開けませんでした");
  EXPECT_EQ(log[2], "e, " + left + ": no such file");
}

// A file compared with itself, large enough that hundreds of cells straddle the reader's
// reads: nothing is flagged, and every copy in the report is the cell as stored.
TEST_F(Run, AFileComparedWithItselfFlagsNothingAtSize) {
  left = right = (dir / "prices.xlsx").string();
  out = dir / "self.xlsx";
  constexpr int rows = 50000;
  testing::price_list_fixture(rows).save(left);
  add("Prices", "Prices", "1.00", "");
  ASSERT_EQ(run(), out.string());
  auto wb = read_xlsx(out);
  const worksheet& summary = wb->sheet(0);
  EXPECT_EQ(summary.value(22, 8), cell_value{std::int64_t{0}});  // rows flagged "x"
  auto source = read_xlsx(left);
  const worksheet& src = source->sheet(0);
  const worksheet& detail = wb->sheet(1);
  int wrong = 0;
  for (int r = 1; r <= rows; ++r) {
    bool same = flag(detail, r + 4).empty();
    // Source row r is at detail row r + 4. Columns 14 + c and 18 + c are the L and R copies of
    // source column c.
    for (int c = 1; c <= 3; ++c)
      same = same && detail.value(r + 4, 14 + c) == src.value(r, c) &&
             detail.value(r + 4, 18 + c) == src.value(r, c);
    // wrong counts every bad row, but only the first three are printed, so a general failure does
    // not flood the output with 50000 messages.
    if (!same && ++wrong <= 3) ADD_FAILURE() << "detail row " << r + 4;
  }
  EXPECT_EQ(wrong, 0);
}

// Rows of long texts, whose report is made in blocks of a few rows (the blocks are bounded by
// their text as well as by their cells): every copy is the cell whole, and a row edited in one
// character at its end pairs at 0.85 and is the one flagged.
TEST_F(Run, LongTextsAreCopiedWholeAcrossManyBlocks) {
  left = (dir / "L.xlsx").string();
  right = (dir / "R.xlsx").string();
  out = dir / "long.xlsx";
  constexpr int rows = 40, edited = 17;
  // With a fixed seed the engine's sequence is laid down by the standard, so the texts are the
  // same on each run and platform.
  std::mt19937 gen(3);
  std::vector<std::string> texts;
  for (int k = 0; k < rows * 3; ++k) {
    // Two such texts joined by the arrow come to 24005 characters, still below Excel's limit of
    // 32767 for a cell.
    std::string t(12000, ' ');
    for (char& c : t) c = static_cast<char>('a' + gen() % 26);
    texts.push_back(t);
  }
  for (bool is_right : {false, true}) {
    auto wb = workbook::create();
    wb->sheet(0).set_title("Notes");
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= 3; ++c) {
        std::string t = texts[static_cast<std::size_t>((r - 1) * 3 + c - 1)];
        // The last character is replaced by one that is sure to differ. The row's joined text then
        // differs in 1 of 36000 characters, far above 0.85, so the two rows pair up and row 17 is
        // flagged as changed.
        if (is_right && r == edited && c == 3) t.back() = t.back() == 'q' ? 'z' : 'q';
        wb->sheet(0).set_value(r, c, t);
      }
    write_xlsx(*wb, is_right ? right : left);
  }
  add("Notes", "Notes", "0.85", "");
  ASSERT_EQ(run(), out.string());
  auto wb = report();
  const worksheet& detail = wb->sheet(1);
  auto l = read_xlsx(left), r = read_xlsx(right);
  int wrong = 0;
  for (int row = 1; row <= rows; ++row) {
    bool same = flag(detail, row + 4) == (row == edited ? "x" : "");
    for (int c = 1; c <= 3; ++c)
      same = same && detail.value(row + 4, 14 + c) == l->sheet(0).value(row, c) &&
             detail.value(row + 4, 18 + c) == r->sheet(0).value(row, c);
    if (!same && ++wrong <= 3) ADD_FAILURE() << "detail row " << row + 4;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(is_empty(detail.value(rows + 5, 15)));  // no row beyond
}

TEST_F(Report, ComparisonTooWideForTheReportEndsWithAClearError) {
  auto l = workbook::create();
  l->sheet(0).set_title("Sheet1");
  // With n source columns the detail sheet takes 3n + 17: 26 for n = 3, as in the tests above. For
  // 5456 that is 16385, one more than a sheet can hold; 5455 would still fit.
  l->sheet(0).set_value(1, 5456, std::string("far"));
  write_xlsx(*l, left);
  add("Sheet1", "Sheet1", "1.00", "");
  std::string result = run();
  EXPECT_TRUE(result.starts_with("too large: ")) << result;
  EXPECT_NE(result.find("16384"), std::string::npos);
  EXPECT_FALSE(fs::exists(out));
}

TEST(FormatTime, HoursMinutesAndRoundedSeconds) {
  const std::pair<double, const char*> cases[] = {
      {5.5, "0:00:5.50"},      {65.3, "0:01:5.30"},  {3725.25, "1:02:5.25"},
      {59.999, "0:00:60.00"},  {0.0, "0:00:0.00"},   {600.0, "0:10:0.00"},
      {36000.5, "10:00:0.50"}, {0.004, "0:00:0.00"}, {119.995, "0:01:60.00"},
  };
  for (const auto& [seconds, want] : cases) EXPECT_EQ(format_time(seconds), want) << seconds;
}

TEST(DefaultReportName, LocalTimeStampAndToolName) {
  testing::scoped_env tz("TZ", "UTC");
  // A changed TZ is only certain to reach the local time functions after tzset(). In UTC the stamp
  // ends in 140309, being 50589 seconds into its day; another zone would shift it.
  tzset();
  EXPECT_EQ(default_report_name(1717164189), "240531140309_rowlark_result.xlsx");
}

}  // namespace
}  // namespace rowlark

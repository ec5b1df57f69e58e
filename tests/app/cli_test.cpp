// rowlark-cli's arguments, exit statuses, summary, JSON document, messages, report and log.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "engine/constants.h"
#include "tests/app/cli_fixture.h"
#include "tests/support/zip_fixture.h"

namespace rowlark::testing {
namespace {

const fs::path examples = source_dir() / "examples";

TEST_F(Cli, HelpVersionAndBadUsage) {
  cli_result r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("usage: rowlark-cli LEFT.xlsx RIGHT.xlsx")) << r.out;
#ifdef _WIN32
  const char* stop = "Ctrl+Break";
#else
  const char* stop = "SIGTERM";
#endif
  for (const char* told : {"Exit status", "--max-cells N", "--max-source-cells N", "\\:", stop,
                           "(default 536870912)", "(default 67108864)"})
    EXPECT_NE(r.out.find(told), std::string::npos) << told;
  r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("rowlark-cli ") + version + "\n");

  std::vector<std::string> many = {left, right};
  for (int i = 0; i < 33; ++i) many.insert(many.end(), {"-p", "Stock:Stock"});
  const std::vector<std::vector<std::string>> bad = {
      {},
      {left},
      {left, right, right},
      {left, right, "-p"},
      {left, right, "-p", "Stock"},
      {left, right, "-p", ":Stock"},
      {left, right, "-p", "Stock\\:Stock"},
      {left, right, "-p", "Stock:Stock:0.3"},
      {left, right, "-p", "Stock:Stock:1.05"},
      {left, right, "-p", "Stock:Stock:0.85:A"},
      {left, right, "-o", "a.xlsx", "-o", "b.xlsx"},
      {left, right, "--max-cells", "0"},
      {left, right, "--max-cells", "1e6"},
      {left, right, "--max-source-cells", "-5"},
      {left, right, "--max-source-cells"},
      {left, right, "--quiet", "--json"},
      {left, right, "-x"},
      many,
  };
  for (const auto& args : bad) {
    r = run(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_TRUE(r.err.starts_with("rowlark-cli: ")) << r.err;
    EXPECT_NE(r.err.find("\nusage: rowlark-cli"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(made_files(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(tmp / "rowlark.log"));
}

TEST_F(Cli, SummaryCountsEachKindOfRowAsTheReportShowsIt) {
  cli_result r =
      run({left, right, "-p", "Stock:Stock:0.50", "-p", "Stock:Stock", "-o", "out.xlsx"});
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "pair=1 detail_sheet=sh00 left_sheet=\"Stock\" right_sheet=\"Stock\" threshold=0.50 "
            "columns=\"\" "
            "left_rows=5 right_rows=5 identical=3 similar=1 left_only=1 right_only=1 flagged=3\n"
            "pair=2 detail_sheet=sh01 left_sheet=\"Stock\" right_sheet=\"Stock\" threshold=1.00 "
            "columns=\"\" "
            "left_rows=5 right_rows=5 identical=2 similar=0 left_only=3 right_only=3 flagged=6\n"
            "report=out.xlsx\n");
  ASSERT_TRUE(xlsx_valid(dir / "out.xlsx"));
  auto wb = read_xlsx(dir / "out.xlsx");
  ASSERT_EQ(wb->sheet_count(), 3u);
  EXPECT_EQ(flagged_rows(wb->sheet(1)), 3);
  EXPECT_EQ(flagged_rows(wb->sheet(2)), 6);
}

// A path as JSON writes it: Windows' backslashes escaped.
std::string in_json(std::string path) {
  for (std::size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2)
    path.insert(at, 1, '\\');
  return path;
}

TEST_F(Cli, JsonCarriesTheSameFactsAndTheSheetsWithoutANamesake) {
  cli_result r = run({left, right, "--json", "-o", "out.xlsx"});
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "{\n"
            "  \"tool\": \"rowlark-cli\",\n"
            "  \"version\": \"" +
                std::string(version) +
                "\",\n"
                "  \"exit_status\": 1,\n"
                "  \"left\": \"" +
                in_json(left) + "\",\n  \"right\": \"" + in_json(right) +
                "\",\n"
                "  \"report\": \"out.xlsx\",\n"
                "  \"pairs\": [\n"
                "    {\"pair\": 1, \"detail_sheet\": \"sh00\", \"left_sheet\": \"Stock\", "
                "\"right_sheet\": \"Stock\", \"threshold\": 1.00, \"columns\": \"\", "
                "\"left_rows\": 5, \"right_rows\": 5, \"identical\": 2, \"similar\": 0, "
                "\"left_only\": 3, \"right_only\": 3, \"flagged\": 6}\n"
                "  ],\n"
                "  \"troubles\": [],\n"
                "  \"unmatched_sheets\": {\"left\": [\"Notes\"], \"right\": [\"Drafts\"]}\n"
                "}\n");
  EXPECT_EQ(r.err, "rowlark-cli: sheet \"Notes\" is only in " + left +
                       "; not compared\n"
                       "rowlark-cli: sheet \"Drafts\" is only in " +
                       right + "; not compared\n");
  EXPECT_TRUE(xlsx_valid(dir / "out.xlsx"));

  r = run(
      {left, right, "--json", "-p", "Nope:Stock", "-p", "Stock:Stock:1.00:A1", "-o", "out.xlsx"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("  \"exit_status\": 2,\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  \"troubles\": [\n"
                       "    {\"pair\": 1, \"left_sheet\": \"Nope\", \"right_sheet\": \"Stock\", "
                       "\"kind\": \"missing_sheet\", \"message\": \"pair 1 (Nope:Stock): no sheet "
                       "\\\"Nope\\\" in " +
                       in_json(left) +
                       "\"},\n"
                       "    {\"pair\": 2, \"left_sheet\": \"Stock\", \"right_sheet\": \"Stock\", "
                       "\"kind\": \"target_columns\", \"message\": \"pair 2 (Stock:Stock): target "
                       "columns \\\"A1\\\": 不正な列指定: A1; compared over every column\"}\n"
                       "  ],\n"
                       "  \"unmatched_sheets\": {\"left\": [], \"right\": []}\n}\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"pairs\": [\n    {\"pair\": 2, \"detail_sheet\": \"sh01\""),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(xlsx_valid(dir / "out.xlsx"));
}

// 0 and 1 as diff and cmp tell them, 2 for trouble, which wins over flagged rows; each trouble
// named on stderr, and the summary there exactly when a report was saved.
TEST_F(Cli, ExitStatusTellsFlaggedRowsAndTrouble) {
  fs::copy_file(left, dir / "same.xlsx");
  const std::string same = (dir / "same.xlsx").string(), gone = (dir / "gone.xlsx").string();
  struct run_case {
    std::vector<std::string> args;
    int status;
    bool saved;
    std::string error;  // a line of stderr, without the prefix
  } cases[] = {
      {{left, same}, 0, true, ""},
      {{left, right}, 1, true, ""},
      {{left, right, "-p", "Stock:Stock", "-p", "Nope:Stock"},
       2,
       true,
       "pair 2 (Nope:Stock): no sheet \"Nope\" in " + left},
      {{left, same, "-p", "Stock:Stock:1.00:A1"},
       2,
       true,
       "pair 1 (Stock:Stock): target columns \"A1\": 不正な列指定: A1; compared over every column"},
      {{gone, right}, 2, false, gone + ": no such file"},
      {{left, gone, "-p", "Stock:Stock"}, 2, false, gone + ": no such file"},
      {{left, right, "--max-source-cells", "10"}, 2, false, "more than 10 cells"},
      {{left, right, "--max-cells", "10"}, 2, false, "上限 10 を超えます"},
  };
  for (const run_case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "out.xlsx"});
    fs::remove(dir / "out.xlsx");
    cli_result r = run(args);
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.ends_with("report=out.xlsx\n"), c.saved) << r.out;
    EXPECT_EQ(fs::exists(dir / "out.xlsx"), c.saved);
    std::istringstream lines(r.err);
    bool named = false;
    for (std::string line; std::getline(lines, line);) {
      named = named || line.find(c.error) != std::string::npos;
      if (c.error.empty()) {
        EXPECT_TRUE(line.starts_with("rowlark-cli: sheet \"")) << line;  // only the notes
      }
    }
    EXPECT_TRUE(named || c.error.empty()) << r.err;
    if (c.saved) {
      EXPECT_TRUE(xlsx_valid(dir / "out.xlsx"));
    }
  }
}

TEST_F(Cli, QuietPrintsNothingButErrors) {
  cli_result r = run({left, right, "-q", "-o", "out.xlsx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out + r.err, "");
  r = run({left, right, "--quiet", "-p", "Nope:Stock", "-p", "Stock:Stock", "-o", "out.xlsx"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "rowlark-cli: pair 1 (Nope:Stock): no sheet \"Nope\" in " + left + "\n");
}

// A missing sheet and target columns that do not parse fail their own pair; the others are
// compared as the window compares them, and the log gives the reason after the fixed record.
TEST_F(Cli, AMissingSheetOrBadColumnsFailOnlyTheirPair) {
  const std::string l = (examples / "left.xlsx").string(), r = (examples / "right.xlsx").string();
  cli_result res =
      run({l, r, "-p", "無い:在庫", "-p", "在庫:在庫:0.85", "-p", "社員名簿:社員名簿:1.00:A, C/B:E",
           "-p", "在庫:在庫:1.00:A,B9", "-o", "pairs.xlsx"});
  EXPECT_EQ(res.status, 2);
  EXPECT_EQ(res.err, "rowlark-cli: pair 1 (無い:在庫): no sheet \"無い\" in " + l +
                         "\nrowlark-cli: pair 4 (在庫:在庫): target columns \"A,B9\": "
                         "不正な列指定: B9; compared over every column\n");
  const std::regex line(R"(pair=(\d) detail_sheet=sh0(\d) .*)");
  std::istringstream lines(res.out);
  std::vector<std::string> told;
  for (std::string s; std::getline(lines, s);) told.push_back(s);
  ASSERT_EQ(told.size(), 4u) << res.out;
  for (int i = 0; i < 3; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(told[i], m, line)) << told[i];
    EXPECT_EQ(std::stoi(m[1]), i + 2);
    EXPECT_EQ(std::stoi(m[2]), i + 1);
  }
  EXPECT_NE(told[1].find("columns=\"A, C/B:E\""), std::string::npos) << told[1];

  ASSERT_TRUE(xlsx_valid(dir / "pairs.xlsx"));
  auto wb = read_xlsx(dir / "pairs.xlsx");
  ASSERT_EQ(wb->sheet_count(), 4u);
  EXPECT_EQ(wb->sheet(1).title(), "sh01");
  EXPECT_EQ(wb->sheet(3).title(), "sh03");
  EXPECT_EQ(wb->sheet(0).value(22, 6), cell_value(std::string("0.85 / ")));
  EXPECT_EQ(wb->sheet(0).value(23, 6), cell_value(std::string("1.00 / A, C/B:E")));
  auto* r1 = std::get_if<cell_text>(&wb->sheet(2).value(1, 18));
  ASSERT_TRUE(r1);
  EXPECT_NE(r1->view().find("threshold=1.0. target_columns=\"A, C/B:E\"."), std::string::npos)
      << r1->view();

  auto log = log_messages();
  auto at = [&](const std::string& m) {
    return std::find(log.begin(), log.end(), m) - log.begin();
  };
  // Each fixed record is followed at once by the reason.
  const long missing = at("e: 指定されたシートが存在しませんでした");
  ASSERT_LT(missing + 1, static_cast<long>(log.size()));
  EXPECT_EQ(log[missing + 1], "e, no sheet \"無い\" in " + l);
  const long bad = at("e, invalid target columns string, A,B9");
  ASSERT_LT(bad + 1, static_cast<long>(log.size()));
  EXPECT_EQ(log[bad + 1], "e, 不正な列指定: B9");
}

TEST_F(Cli, ExamplesCompareSheetsOfTheSameTitle) {
  const std::string l = (examples / "left.xlsx").string(), r = (examples / "right.xlsx").string();
  cli_result res = run({l, r, "-o", "report.xlsx"});
  ASSERT_EQ(res.status, 1) << res.err;
  EXPECT_EQ(res.err, "rowlark-cli: sheet \"メモ\" is only in " + l + "; not compared\n");
  EXPECT_TRUE(res.out.starts_with(
      "pair=1 detail_sheet=sh00 left_sheet=\"社員名簿\" right_sheet=\"社員名簿\" "))
      << res.out;
  ASSERT_TRUE(xlsx_valid(dir / "report.xlsx"));
  auto wb = read_xlsx(dir / "report.xlsx");
  ASSERT_EQ(wb->sheet_count(), 3u);
  EXPECT_EQ(wb->sheet(1).value(3, 15), cell_value(std::string("社員名簿")));
  EXPECT_EQ(wb->sheet(2).value(3, 15), cell_value(std::string("在庫")));
  EXPECT_EQ(wb->sheet(0).value(22, 6), cell_value(std::string("1.00 / ")));

  auto log = log_messages();
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[0], "-, --- start");
  EXPECT_EQ(log[1], "-, " + l + ", " + r);
  EXPECT_EQ(log[4], "-, start(社員名簿)");
  EXPECT_EQ(log[8], "-, report.xlsx に保存しました");
}

TEST_F(Cli, FailuresNameTheFileAndTheReason) {
  const std::string missing = (dir / "gone.xlsx").string();
  for (const auto& pairs : {std::vector<std::string>{}, std::vector<std::string>{"-p", "a:b"}}) {
    std::vector<std::string> args = {missing, right, "-o", "x.xlsx"};
    args.insert(args.end(), pairs.begin(), pairs.end());
    cli_result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "rowlark-cli: " + missing + ": no such file\n");
    auto log = log_messages();
    EXPECT_EQ(log[log.size() - 2], "e, 指定されたファイル（" + missing + "）が開けませんでした");
    EXPECT_EQ(log.back(), "e, " + missing + ": no such file");
  }

  const std::string empty = (dir / "empty.xlsx").string();
  workbook_fixture({}).save(empty);
  cli_result r = run({left, empty, "-p", "Stock:Stock", "-o", "x.xlsx"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rowlark-cli: " + empty + " has no worksheets\n");

  // The fixed record hides the writer's reason; a second record gives it.
#ifdef _WIN32
  const std::string missing_folder = std::error_code(3, std::system_category()).message();
#else
  const std::string missing_folder = "No such file or directory";
#endif
  const std::string blocked = (dir / "no" / "dir" / "out.xlsx").string();
  r = run({left, right, "-p", "Stock:Stock", "-o", blocked});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  const std::string reason = r.err.substr(std::string("rowlark-cli: ").size());
  EXPECT_TRUE(r.err.starts_with("rowlark-cli: ") && r.err.find(blocked) != std::string::npos &&
              r.err.ends_with(": " + missing_folder + "\n"))
      << r.err;
  auto log = log_messages();
  EXPECT_EQ(log[log.size() - 2], "e, 指定されたファイル（" + blocked + "）に保存できませんでした");
  EXPECT_EQ(log.back() + "\n", "e, " + reason);
  EXPECT_EQ(made_files(), std::vector<std::string>{"empty.xlsx"});
}

// Success and failure are told apart by the outcome, never by the text of a path.
TEST_F(Cli, AReportPathThatLooksLikeAFailureTextIsSavedAsAnyOther) {
#ifdef _WIN32
  const std::string name = "e, out.xlsx";  // a Windows name holds no ":"
#else
  const std::string name = "e: out.xlsx";
#endif
  cli_result r = run({left, right, "-p", "Stock:Stock", "-o", name});
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(r.out.ends_with("\nreport=" + name + "\n")) << r.out;
  EXPECT_TRUE(xlsx_valid(dir / name));
}

// Sheet names the format allows but Excel does not type: ":" and "\" escaped in -p, and quotes
// and control characters escaped in the summary as in JSON.
TEST_F(Cli, AnySheetNameCanBeNamedAndIsToldUnambiguously) {
  // Our writer refuses such names, so the package is made of raw parts; titles as XML attributes.
  const std::string rows =
      rows_xml(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c></row>)"
               R"(<row r="2"><c r="A2" t="inlineStr"><is><t>b</t></is></c></row>)");
  const std::string odd = (dir / "odd.xlsx").string();
  book_parts parts;
  parts.sheets = {{"Q1:2024", rows}, {"a\\b", rows}, {"say &quot;hi&quot;&#9;", rows}};
  workbook_fixture(parts).save(odd);
  cli_result r = run({odd, odd, "-p", "Q1\\:2024:Q1\\:2024", "-p", "a\\\\b:a\\b:1.00:A:B", "-p",
                      "say \"hi\"\t:say \"hi\"\t", "-o", "out.xlsx"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string counts =
      " left_rows=2 right_rows=2 identical=2 similar=0 left_only=0 "
      "right_only=0 flagged=0\n";
  EXPECT_EQ(
      r.out,
      "pair=1 detail_sheet=sh00 left_sheet=\"Q1:2024\" right_sheet=\"Q1:2024\" threshold=1.00 "
      "columns=\"\"" +
          counts +
          "pair=2 detail_sheet=sh01 left_sheet=\"a\\\\b\" right_sheet=\"a\\\\b\" threshold=1.00 " +
          "columns=\"A:B\"" + counts +
          "pair=3 detail_sheet=sh02 left_sheet=\"say \\\"hi\\\"\\t\" right_sheet=\"say "
          "\\\"hi\\\"\\t\" " +
          "threshold=1.00 columns=\"\"" + counts + "report=out.xlsx\n");
  EXPECT_TRUE(xlsx_valid(dir / "out.xlsx"));

  r = run({odd, left, "-p", "Q1\\:2024:Stock\\:", "-o", "out.xlsx"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rowlark-cli: pair 1 (Q1\\:2024:Stock\\:): no sheet \"Stock:\" in " + left +
                       "\nrowlark-cli: no pair could be compared; no report was written, and "
                       "out.xlsx is left as it was\n");
}

// A hostile workbook's sheet name of 300,000 characters: the summary line shows its head and tail,
// --json all of it, the log a few KB of each record that names it, and stderr a few KB of each
// line (a sheet only in L, a pair too large for the report).
TEST_F(Cli, AHugeSheetNameIsCutInTheSummaryLineAndTheLog) {
  const std::string name = "(" + std::string(300'000, 'n') + ")";
  const std::string one_cell = rows_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
  book_parts parts;
  parts.sheets = {{name, one_cell}};
  const std::string book = (dir / "huge.xlsx").string();
  workbook_fixture(parts).save(book);
  parts.sheets.push_back({"Stock", one_cell});
  const std::string book_and_stock = (dir / "huge_and_stock.xlsx").string();
  workbook_fixture(parts).save(book_and_stock);
  // Each line keeps its head and its tail: what it is about, and the file or the figure it ends on.
  const auto expect_short_lines = [](const std::string& err, const std::string& ending) {
    std::istringstream lines(err);
    int n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
      EXPECT_LT(line.size(), 4096u) << line.substr(0, 100);
      EXPECT_TRUE(line.starts_with("rowlark-cli: ")) << line.substr(0, 100);
    }
    EXPECT_GT(n, 0);
    EXPECT_NE(err.find("nnn..." + std::string(20, 'n')), std::string::npos);
    EXPECT_NE(err.find(ending), std::string::npos) << ending;
  };
  cli_result r = run({book_and_stock, right, "-o", "out.xlsx"});
  EXPECT_EQ(r.status, 1);
  expect_short_lines(r.err, "nnn)\" is only in " + book_and_stock + "; not compared\n");
  r = run({book, book, "--max-cells", "1", "-o", "out.xlsx"});
  EXPECT_EQ(r.status, 2);
  expect_short_lines(r.err, "上限 1 を超えます\n");

  r = run({book, book, "-o", "out.xlsx"});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 200);
  const std::string cut = "\"(" + std::string(499, 'n') + "..." + std::string(499, 'n') + ")\"";
  EXPECT_EQ(r.out, "pair=1 detail_sheet=sh00 left_sheet=" + cut + " right_sheet=" + cut +
                       " threshold=1.00 columns=\"\" left_rows=1 right_rows=1 identical=1 "
                       "similar=0 left_only=0 right_only=0 flagged=0\nreport=out.xlsx\n");
  EXPECT_TRUE(xlsx_valid(dir / "out.xlsx"));
  for (const std::string& m : log_messages()) EXPECT_LT(m.size(), 4096u) << m.substr(0, 100);

  r = run({book, book, "--json", "-o", "out.xlsx"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\"left_sheet\": \"" + name + "\""), std::string::npos);
}

}  // namespace
}  // namespace rowlark::testing

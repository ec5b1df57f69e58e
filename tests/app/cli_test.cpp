// rowlark-cli as a user runs it: arguments, exit codes, messages, the report and the log.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/support/test_support.h"
#include "tests/support/zip_fixture.h"
#include "xlsx/read/reader.h"

namespace rowlark {
namespace {

namespace fs = std::filesystem;

const fs::path cli = fs::path(ROWLARK_BINARY_DIR) / "bin" / "rowlark-cli";
const fs::path examples = testing::source_dir() / "examples";

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(cli)) << "build rowlark-cli first: " << cli;
    dir = testing::scratch_dir();
    fs::create_directories(dir / "tmp");
    left = (examples / "left.xlsx").string();
    right = (examples / "right.xlsx").string();
  }

  // Runs the tool in `dir` with its log there; returns the exit status.
  int run(const std::vector<std::string>& args) {
    std::string cmd = "cd " + quoted(dir.string()) +
                      " && TMPDIR=" + quoted((dir / "tmp").string()) + " " + quoted(cli.string());
    for (const auto& a : args) cmd += " " + quoted(a);
    return testing::run_command(cmd, output);
  }

  std::vector<std::string> log_messages() const {
    std::ifstream in(dir / "tmp" / "rowlark.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      out.push_back(line.substr(line.find(", ", line.find(", ") + 2) + 2));
    return out;
  }

  fs::path dir;
  std::string left, right, output;
};

TEST_F(Cli, HelpAndBadUsage) {
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_TRUE(output.starts_with("usage: rowlark-cli LEFT.xlsx RIGHT.xlsx")) << output;
  EXPECT_NE(output.find("Exit status"), std::string::npos);

  std::vector<std::string> many = {left, right};
  for (int i = 0; i < 33; ++i) many.insert(many.end(), {"-p", "在庫:在庫"});
  const std::vector<std::vector<std::string>> bad = {
      {},
      {left},
      {left, right, right},
      {left, right, "-p"},
      {left, right, "-p", "在庫"},
      {left, right, "-p", ":在庫"},
      {left, right, "-p", "在庫:在庫:0.3"},
      {left, right, "-p", "在庫:在庫:1.05"},
      {left, right, "-p", "在庫:在庫:0.85:A"},
      {left, right, "-o", "a.xlsx", "-o", "b.xlsx"},
      {left, right, "-x"},
      many,
  };
  for (const auto& args : bad) {
    EXPECT_EQ(run(args), 2) << ::testing::PrintToString(args);
    EXPECT_NE(output.find("usage: rowlark-cli"), std::string::npos) << output;
  }
  EXPECT_FALSE(fs::exists(dir / "tmp" / "rowlark.log"));
}

TEST_F(Cli, ExamplesCompareSheetsOfTheSameTitle) {
  fs::path out = dir / "report.xlsx";
  ASSERT_EQ(run({left, right, "-o", out.string()}), 0) << output;
  EXPECT_EQ(output, out.string() + " に保存しました\n");
  ASSERT_TRUE(testing::xlsx_valid(out));
  auto wb = read_xlsx(out);
  ASSERT_EQ(wb->sheet_count(), 3u);  // "メモ" has no namesake on the right
  EXPECT_EQ(wb->sheet(1).value(3, 15), cell_value(std::string("社員名簿")));
  EXPECT_EQ(wb->sheet(2).value(3, 15), cell_value(std::string("在庫")));
  EXPECT_EQ(wb->sheet(0).value(22, 6), cell_value(std::string("1.00 / ")));

  auto log = log_messages();
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[0], "-, --- start");
  EXPECT_EQ(log[1], "-, " + left + ", " + right);
  EXPECT_EQ(log[4], "-, start(社員名簿)");
  EXPECT_EQ(log[8], "-, " + out.string() + " に保存しました");
}

TEST_F(Cli, PairsComeFromTheOptionsInOrder) {
  fs::path out = dir / "pairs.xlsx";
  ASSERT_EQ(run({left, right, "-p", "無い:在庫", "-p", "在庫:在庫:0.85", "-p",
                 "社員名簿:社員名簿:1.00:A, C/B:E", "-o", out.string()}),
            0)
      << output;
  ASSERT_TRUE(testing::xlsx_valid(out));
  auto wb = read_xlsx(out);
  ASSERT_EQ(wb->sheet_count(), 3u);
  EXPECT_EQ(wb->sheet(1).title(), "sh01");
  EXPECT_EQ(wb->sheet(2).title(), "sh02");
  EXPECT_EQ(wb->sheet(0).value(22, 6), cell_value(std::string("0.85 / ")));
  EXPECT_EQ(wb->sheet(0).value(23, 6), cell_value(std::string("1.00 / A, C/B:E")));
  auto* r1 = std::get_if<std::string>(&wb->sheet(2).value(1, 18));
  ASSERT_TRUE(r1);
  EXPECT_NE(r1->find("threshold=1.0. target_columns=\"A, C/B:E\"."), std::string::npos) << *r1;
  auto log = log_messages();
  EXPECT_NE(std::find(log.begin(), log.end(), "e: 指定されたシートが存在しませんでした"),
            log.end());
}

TEST_F(Cli, DefaultReportLandsInTheCurrentDirectory) {
  ASSERT_EQ(run({left, right, "-p", "在庫:在庫"}), 0) << output;
  std::vector<fs::path> made;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".xlsx") made.push_back(e.path());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(made[0].filename().string(), std::regex(R"(\d{12}_rowlark_result\.xlsx)")));
  EXPECT_EQ(output, made[0].string() + " に保存しました\n");
  EXPECT_TRUE(testing::xlsx_valid(made[0]));
}

TEST_F(Cli, FailedRunsShowTheWindowsTextWithBothPaths) {
  std::string missing = (dir / "gone.xlsx").string();
  for (const auto& pairs : {std::vector<std::string>{}, std::vector<std::string>{"-p", "a:b"}}) {
    std::vector<std::string> args = {missing, right, "-o", (dir / "x.xlsx").string()};
    args.insert(args.end(), pairs.begin(), pairs.end());
    EXPECT_EQ(run(args), 1);
    EXPECT_EQ(output, "rowlark-cli: " + missing +
                          ": no such file\ne: 指定されたファイルを開けません"
                          "でした, " +
                          missing + ", " + right + "\n");
  }
  auto log = log_messages();
  EXPECT_EQ(log[log.size() - 2], "e, 指定されたファイル（" + missing + "）が開けませんでした");
  EXPECT_EQ(log.back(), "e, " + missing + ": no such file");

  std::string blocked = (dir / "no" / "dir" / "r.xlsx").string();
  EXPECT_EQ(run({left, right, "-p", "在庫:在庫", "-o", blocked}), 1);
  EXPECT_EQ(output, "e: 指定されたファイルに保存できませんでした, " + left + ", " + right + "\n");
  EXPECT_FALSE(fs::exists(dir / "x.xlsx"));
}

// Success and failure are told apart by the outcome, never by the text of a path.
TEST_F(Cli, AReportPathThatLooksLikeAFailureTextIsSavedAsAnyOther) {
  ASSERT_EQ(run({left, right, "-p", "在庫:在庫", "-o", "e: r.xlsx"}), 0) << output;
  EXPECT_EQ(output, "e: r.xlsx に保存しました\n");
  EXPECT_TRUE(testing::xlsx_valid(dir / "e: r.xlsx"));
}

TEST_F(Cli, AWorkbookWithoutWorksheetsIsRefusedByName) {
  std::string empty = (dir / "empty.xlsx").string();
  testing::workbook_fixture({}).save(empty);
  for (const auto& pairs :
       {std::vector<std::string>{}, std::vector<std::string>{"-p", "在庫:在庫"}}) {
    std::vector<std::string> args = {left, empty, "-o", (dir / "x.xlsx").string()};
    args.insert(args.end(), pairs.begin(), pairs.end());
    EXPECT_EQ(run(args), 1);
    EXPECT_TRUE(output.starts_with("rowlark-cli: " + empty + " has no worksheets\n")) << output;
  }
  EXPECT_FALSE(fs::exists(dir / "x.xlsx"));
}

}  // namespace
}  // namespace rowlark

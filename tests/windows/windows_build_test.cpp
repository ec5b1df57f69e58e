// rowlark-cli.exe, the Windows build (cmake --preset windows), run under Wine beside this build's
// rowlark-cli on the same workbooks: the reports are the same part for part once inflated, apart
// from the times and the separator of the paths they show. And what only Windows has: Japanese
// names through the UTF-16 command line, paths past 260 characters, device names, Ctrl+C, a
// report held open by another program, the log in Windows' temporary folder. Skips, saying why,
// where there is no Windows build or no Wine.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli_fixture.h"
#include "tests/support/report_parts.h"
#include "tests/support/test_support.h"

namespace rowlark::testing {
namespace {

namespace fs = std::filesystem;

const fs::path windows_bin = fs::path(ROWLARK_WINDOWS_BUILD_DIR) / "bin";
const fs::path wine_prefix = fs::path(ROWLARK_WINDOWS_BUILD_DIR) / "wine";
const fs::path gen_workbooks = fs::path(ROWLARK_BINARY_DIR) / "bin" / "gen_workbooks";

// The Windows form of a path of this machine, as Wine's drive Z: shows it.
std::string wine_path(const fs::path& p) {
  std::string s = "Z:" + fs::absolute(p).string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

std::string with_backslashes(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// The Windows temporary folder of the prefix, where the Windows build keeps its log.
fs::path wine_temp_dir() {
  std::error_code ec;
  for (const auto& user : fs::directory_iterator(wine_prefix / "drive_c" / "users", ec))
    for (const fs::path& temp : {user.path() / "Temp", user.path() / "AppData" / "Local" / "Temp"})
      if (user.path().filename() != "Public" && fs::is_directory(temp)) return temp;
  return {};
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Checks that the two reports hold the same parts, in the same order, with the same bytes once
// `paths` (as the Linux build shows them) and the times are taken alike.
void expect_same_parts(const fs::path& linux_report, const fs::path& windows_report,
                       const std::vector<std::string>& paths) {
  auto linux_parts = report_parts(linux_report), windows_parts = report_parts(windows_report);
  ASSERT_FALSE(linux_parts.empty()) << linux_report;
  ASSERT_EQ(linux_parts.size(), windows_parts.size());
  for (std::size_t i = 0; i < linux_parts.size(); ++i) {
    const auto& [name, linux_bytes] = linux_parts[i];
    ASSERT_EQ(name, windows_parts[i].first);
    std::string expected = without_times(linux_bytes), got = without_times(windows_parts[i].second);
    for (const std::string& p : paths) got = replaced(got, with_backslashes(p), p);
    if (expected == got) continue;
    std::size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
    const std::size_t from = at < 80 ? 0 : at - 80;
    ADD_FAILURE() << name << " differs at byte " << at
                  << ":\nLinux:   " << expected.substr(from, 200)
                  << "\nWindows: " << got.substr(from, 200);
  }
}

class WindowsBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(windows_bin / "rowlark-cli.exe"))
      GTEST_SKIP() << "no Windows build at " << ROWLARK_WINDOWS_BUILD_DIR
                   << " (cmake --preset windows && cmake --build --preset windows)";
    if (std::string(ROWLARK_WINE64).empty() || !fs::exists(ROWLARK_WINE64))
      GTEST_SKIP() << "no wine64 (Debian package wine64) to run the Windows build";
    dir = scratch_dir();
    tmp = dir / "tmp";
    fs::create_directories(tmp);
  }

  // A Windows program of the Windows build, run under Wine in `dir`.
  cli_result run_windows(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input = "/dev/null") const {
    std::string cmd = "cd " + shell_quoted(dir.string()) + " && " + wine_command(program);
    for (const std::string& a : args) cmd += " " + shell_quoted(a);
    return finish(cmd + " <" + shell_quoted(input));
  }

  cli_result run_linux(const std::vector<std::string>& args) const {
    std::string cmd = "cd " + shell_quoted(dir.string()) +
                      " && TMPDIR=" + shell_quoted(tmp.string()) + " " + shell_quoted(cli.string());
    for (const std::string& a : args) cmd += " " + shell_quoted(a);
    return finish(cmd + " </dev/null");
  }

  std::string wine_command(const std::string& program) const {
    return "LC_ALL=C.UTF-8 WINEPREFIX=" + shell_quoted(wine_prefix.string()) + " WINEDEBUG=-all " +
           shell_quoted(ROWLARK_WINE64) + " " + shell_quoted((windows_bin / program).string());
  }

  // Runs the shell command with stderr kept apart (Wine's own notes aside).
  cli_result finish(const std::string& cmd) const {
    static int runs = 0;
    const fs::path err = tmp / ("stderr" + std::to_string(++runs) + ".txt");
    cli_result r;
    r.status = run_command("(" + cmd + " 2>" + shell_quoted(err.string()) + ")", r.out);
    std::istringstream lines(slurp(err));
    for (std::string line; std::getline(lines, line);)
      if (!line.starts_with("wine: ")) r.err += line + "\n";
    return r;
  }

  // Compares L and R (paths relative to `dir`) with both builds and checks that they say and
  // write the same.
  void expect_same_run(const std::string& left, const std::string& right,
                       const std::string& linux_report, const std::string& windows_report,
                       const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {left, right};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"-o", linux_report});
    cli_result l = run_linux(args);
    args[args.size() - 1] = windows_report;
    cli_result w = run_windows("rowlark-cli.exe", args);
    EXPECT_EQ(w.status, l.status) << w.err;
    EXPECT_EQ(replaced(w.out, windows_report, linux_report), l.out);
    EXPECT_EQ(w.err, l.err);
    expect_same_parts(dir / linux_report, dir / windows_report, {left, right});
    EXPECT_TRUE(xlsx_valid(dir / windows_report));
  }

  fs::path dir, tmp;
};

TEST_F(WindowsBuild, TheExamplesGiveTheLinuxSummaryAndReport) {
  fs::create_directory(dir / "examples");
  for (const char* name : {"left.xlsx", "right.xlsx"})
    fs::copy_file(source_dir() / "examples" / name, dir / "examples" / name);
  expect_same_run("examples/left.xlsx", "examples/right.xlsx", "linux.xlsx", "windows.xlsx");

  // Backslashes, as a Windows user types them, name the same files and show the same.
  cli_result w = run_windows(
      "rowlark-cli.exe", {"examples\\left.xlsx", "examples\\right.xlsx", "-o", "backslashes.xlsx"});
  EXPECT_EQ(w.status, 1) << w.err;
  expect_same_parts(dir / "linux.xlsx", dir / "backslashes.xlsx",
                    {"examples/left.xlsx", "examples/right.xlsx"});
}

TEST_F(WindowsBuild, JapaneseNamesSpacesAndPathsPast260CharactersArriveIntact) {
  // Folders of 36 characters, ten deep: past 260 characters in UTF-16 wherever the tree lies.
  fs::path deep = "比較";
  for (int i = 0; i < 10; ++i)
    deep /= "長い名前のフォルダ長い名前のフォルダ長い名前のフォルダ長い名前のフォルダ";
  fs::create_directories(dir / deep);
  ASSERT_GT(fs::path(wine_path(dir / deep)).native().size(), 360u);
  write_book(dir / "比較" / "左.xlsx", {{"在庫", stock_left}, {"メモ", {{"左だけ"}}}});
  write_book(dir / deep / "右 の 表.xlsx", {{"在庫", stock_right}});
  const std::string left = "比較/左.xlsx", right = (deep / "右 の 表.xlsx").string();
  expect_same_run(left, right, "比較/結果 linux.xlsx", (deep / "結果 windows.xlsx").string(),
                  {"-p", "在庫:在庫:0.50"});

  // The same long path spelled whole, as Windows shows it.
  cli_result w = run_windows("rowlark-cli.exe", {left, wine_path(dir / right), "-p", "在庫:在庫",
                                                 "-o", wine_path(dir / deep / "whole.xlsx")});
  EXPECT_EQ(w.status, 1) << w.err;
  EXPECT_TRUE(xlsx_valid(dir / deep / "whole.xlsx"));
}

TEST_F(WindowsBuild, AGenerated50000RowPairGivesTheLinuxReport) {
  std::string out;
  ASSERT_EQ(
      run_command(shell_quoted(gen_workbooks.string()) + " 50000 20 " + shell_quoted(dir.string()),
                  out),
      0)
      << out;
  expect_same_run("L.xlsx", "R.xlsx", "linux.xlsx", "windows.xlsx");
}

TEST_F(WindowsBuild, TheReportNeverReplacesAnInputNorADevice) {
  write_book(dir / "L.xlsx", {{"Stock", stock_left}});
  write_book(dir / "R.xlsx", {{"Stock", stock_right}});
  fs::create_hard_link(dir / "L.xlsx", dir / "hard.xlsx");
  // Letter case, the folder spelled whole, a hard link: the same file on Windows.
  for (const std::string& report :
       {std::string("l.XLSX"), wine_path(dir / "L.xlsx"), std::string("hard.xlsx")}) {
    cli_result w = run_windows("rowlark-cli.exe", {"L.xlsx", "R.xlsx", "-o", report});
    EXPECT_EQ(w.status, 2);
    EXPECT_EQ(w.err, "rowlark-cli: the report " + report +
                         " would replace the input L.xlsx; name another file with -o\n");
  }
  for (const std::string device : {"NUL", "nul.xlsx", "sub\\COM1.xlsx", "LPT1 .txt",
                                   "aux:", "\\\\.\\NUL", "\\\\?\\GLOBALROOT\\Device\\Null"}) {
    cli_result w = run_windows("rowlark-cli.exe", {"L.xlsx", "R.xlsx", "-o", device});
    EXPECT_EQ(w.status, 2);
    EXPECT_EQ(w.err, "rowlark-cli: cannot replace " + device +
                         ": it is a device, not a regular file; name another file with -o\n");
  }
  cli_result w = run_windows("rowlark-cli.exe", {"NUL", "R.xlsx", "-p", "Stock:Stock"});
  EXPECT_EQ(w.status, 2);
  EXPECT_EQ(w.err, "rowlark-cli: NUL: it is a device, not a regular file\n");
  EXPECT_EQ(folder_entries(dir),
            (std::vector<std::string>{"L.xlsx", "R.xlsx", "hard.xlsx", "tmp"}));
  EXPECT_EQ(file_bytes(dir / "L.xlsx"), file_bytes(dir / "hard.xlsx"));
}

TEST_F(WindowsBuild, CtrlCDuringTheSaveLeavesNoPartialFileAndTheOldReport) {
  write_edited_pair(dir / "L.xlsx", dir / "R.xlsx", 80000);
  std::ofstream(dir / "report.xlsx") << "the old report";
  const std::string cli_exe = "\"" + wine_path(windows_bin / "rowlark-cli.exe") + "\"";
  for (const std::string& output : {std::string(" -o report.xlsx"), std::string()}) {
    SCOPED_TRACE(output.empty() ? "a default name" : "-o report.xlsx");
    cli_result w =
        run_windows("win_helper.exe",
                    {"ctrl-c", wine_path(dir), cli_exe + " L.xlsx R.xlsx -p Data:Data" + output});
    // What Windows gives a program that Ctrl+C ends.
    EXPECT_EQ(w.out, "exit=0xc000013a\n") << w.err;
    EXPECT_EQ(folder_entries(dir),
              (std::vector<std::string>{"L.xlsx", "R.xlsx", "report.xlsx", "tmp"}));
    EXPECT_EQ(slurp(dir / "report.xlsx"), "the old report");
  }
}

TEST_F(WindowsBuild, AReportOpenInAnotherProgramIsToldSoAndStaysAsItWas) {
  write_book(dir / "L.xlsx", {{"Stock", stock_left}});
  write_book(dir / "R.xlsx", {{"Stock", stock_right}});
  std::ofstream(dir / "report.xlsx") << "open in Excel";
  // The holder keeps the file open until its stdin ends: a FIFO that this test holds open.
  const fs::path fifo = tmp / "hold.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::future<cli_result> holder = std::async(std::launch::async, [&] {
    return run_windows("win_helper.exe", {"hold", "report.xlsx"}, fifo.string());
  });
  std::ofstream release(fifo);
  // The holder says "held" once the file is open; until then a run might still replace it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  cli_result w;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    w = run_windows("rowlark-cli.exe", {"L.xlsx", "R.xlsx", "-q", "-o", "report.xlsx"});
  } while (w.status != 2 && std::chrono::steady_clock::now() < give_up &&
           (std::ofstream(dir / "report.xlsx") << "open in Excel"));
  release.close();
  EXPECT_EQ(holder.get().out, "held\n");
  EXPECT_EQ(w.status, 2);
  EXPECT_EQ(w.err,
            "rowlark-cli: cannot save report.xlsx: cannot replace report.xlsx: it is open in "
            "another program; close it and try again\n");
  EXPECT_EQ(slurp(dir / "report.xlsx"), "open in Excel");
  EXPECT_EQ(folder_entries(dir),
            (std::vector<std::string>{"L.xlsx", "R.xlsx", "report.xlsx", "tmp"}));
}

TEST_F(WindowsBuild, RunsSideBySideShareTheLogInTheTemporaryFolder) {
  write_book(dir / "L.xlsx", {{"Stock", stock_left}});
  write_book(dir / "R.xlsx", {{"Stock", stock_right}});
  run_windows("rowlark-cli.exe", {"--version"});  // the prefix, and its temporary folder, exist
  const fs::path temp = wine_temp_dir();
  ASSERT_FALSE(temp.empty()) << "no temporary folder in " << wine_prefix;
  auto clear_log = [&] {
    fs::remove(temp / "rowlark.log");
    fs::remove(temp / "rowlark_old.log");
  };
  auto log_lines = [&] {
    std::vector<std::string> lines;
    std::istringstream in(slurp(temp / "rowlark.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  clear_log();
  ASSERT_EQ(run_windows("rowlark-cli.exe", {"L.xlsx", "R.xlsx", "-q", "-o", "one.xlsx"}).status, 1);
  const std::size_t one_run = log_lines().size();
  ASSERT_GT(one_run, 2u);

  clear_log();
  constexpr int runs = 4;
  std::vector<std::future<cli_result>> started;
  for (int i = 0; i < runs; ++i)
    started.push_back(std::async(std::launch::async, [this, i] {
      return run_windows("rowlark-cli.exe",
                         {"L.xlsx", "R.xlsx", "-q", "-o", "side" + std::to_string(i) + ".xlsx"});
    }));
  for (auto& s : started) EXPECT_EQ(s.get().status, 1);
  const std::vector<std::string> lines = log_lines();
  EXPECT_EQ(lines.size(), runs * one_run);
  const std::regex record(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d, \d{4,}, [-e], .*)");
  int starts = 0;
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, record)) << line;
    starts += line.ends_with(", -, --- start");
  }
  EXPECT_EQ(starts, runs);
  clear_log();
}

}  // namespace
}  // namespace rowlark::testing

// The files rowlark-cli touches: never an input, default names no two runs share, nothing left
// behind by a signal; and a progress line on a terminal only.
#include <gtest/gtest.h>
#include <algorithm>

#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <regex>
#include <set>
#include <thread>

#include "run/comparison_run.h"
#include "tests/app/cli_fixture.h"

namespace rowlark::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(Cli, TheReportNeverReplacesAnInputByAnyName) {
  fs::create_directories(dir / "sub");
  fs::create_hard_link(left, dir / "hard.xlsx");
  fs::create_symlink(right, dir / "link.xlsx");
  const std::string l_bytes = slurp(left), r_bytes = slurp(right);
  const std::pair<std::string, std::string> outputs[] = {
      {"./L.xlsx", left},   {"sub/../L.xlsx", left},
      {left, left},         {"hard.xlsx", left},
      {"link.xlsx", right}, {(dir / "sub" / ".." / "R.xlsx").string(), right},
  };
  for (const auto& [output, input] : outputs) {
    for (const auto& pairs : {std::vector<std::string>{}, std::vector<std::string>{"-p", "a:b"}}) {
      std::vector<std::string> args = {left, right, "-o", output};
      args.insert(args.end(), pairs.begin(), pairs.end());
      cli_result r = run(args);
      EXPECT_EQ(r.status, 2) << output;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "rowlark-cli: the report " + output + " would replace the input " + input +
                           "; name another file with -o\n");
    }
  }
  EXPECT_EQ(slurp(left), l_bytes);
  EXPECT_EQ(slurp(right), r_bytes);
  EXPECT_EQ(made_files(), (std::vector<std::string>{"hard.xlsx", "link.xlsx"}));
  // Refused before anything was read: no record of the run's start.
  for (const std::string& m : log_messages())
    EXPECT_TRUE(m == "-, --- start" || m.starts_with("e, the report ")) << m;
}

// -o names a file to replace: anything else there is refused before the inputs are read (a FIFO
// would hang the save's open, a device would become a file), and a symbolic link is written
// through, as a shell's redirection writes, its target replaced whole.
TEST_F(Cli, TheReportReplacesOnlyAFileAndWritesThroughALink) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink("fifo", dir / "to-fifo");
  const std::pair<std::string, std::string> refused[] = {
      {"fifo", "it is a FIFO, not a regular file"},
      {"to-fifo", "its link leads to fifo, a FIFO, not a regular file"},
  };
  for (const auto& [output, reason] : refused) {
    cli_result r = run({left, right, "-o", output});
    EXPECT_EQ(r.status, 2) << output;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "rowlark-cli: cannot replace " + output + ": " + reason +
                         "; name another file with -o\n");
  }
  EXPECT_EQ(fs::symlink_status(dir / "fifo").type(), fs::file_type::fifo);
  for (const std::string& m : log_messages())
    EXPECT_TRUE(m == "-, --- start" || m.starts_with("e, cannot replace ")) << m;

  fs::create_directories(dir / "reports");
  std::ofstream(dir / "reports" / "diff.xlsx") << "the old report";
  fs::create_symlink("reports/diff.xlsx", dir / "latest.xlsx");
  cli_result r = run({left, right, "-q", "-o", "latest.xlsx"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "latest.xlsx"));
  EXPECT_TRUE(xlsx_valid(dir / "reports" / "diff.xlsx"));
  EXPECT_EQ(read_xlsx(dir / "reports" / "diff.xlsx")->sheet(1).title(), "sh00");
  EXPECT_EQ(folder_entries(dir / "reports"), std::vector<std::string>{"diff.xlsx"});
}

// A FIFO, a device or a socket as an input is refused before it is opened, whether pairing by
// title reads it first or the run does (-p): a FIFO would wait for a writer for ever.
TEST_F(Cli, AnInputThatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink("fifo", dir / "to-fifo");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path) << "a socket's path is short";
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::pair<std::string, std::string> refused[] = {
      {"fifo", "it is a FIFO, not a regular file"},
      {"to-fifo", "it is a FIFO, not a regular file"},
      {"/dev/null", "it is a character device, not a regular file"},
      {"sock", "it is a socket, not a regular file"},
  };
  for (const auto& [input, reason] : refused) {
    for (const auto& pairs : {std::vector<std::string>{}, std::vector<std::string>{"-p", "a:b"}}) {
      for (bool as_left : {true, false}) {
        std::vector<std::string> args = {as_left ? input : left, as_left ? right : input};
        args.insert(args.end(), pairs.begin(), pairs.end());
        cli_result r = run(args);
        EXPECT_EQ(r.status, 2) << input;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("rowlark-cli: " + input + ": " + reason), std::string::npos) << r.err;
      }
    }
  }
  ::close(sock);
  EXPECT_EQ(made_files(), std::vector<std::string>{}) << "no report, no reserved name";
}

// A run in which no pair can be compared (each has a sheet missing) has nothing to report: the
// old report stays, and with a default name no file is left. A pair compared over every column
// for target columns that do not parse is in the report, told as trouble beside it.
TEST_F(Cli, ARunThatComparesNoPairWritesNothing) {
  std::ofstream(dir / "report.xlsx") << "the old report";
  cli_result r =
      run({left, right, "-p", "nosuch:Stock", "-p", "Stock:Drafts\\:", "-o", "report.xlsx"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "rowlark-cli: pair 1 (nosuch:Stock): no sheet \"nosuch\" in " + left +
                       "\nrowlark-cli: pair 2 (Stock:Drafts\\:): no sheet \"Drafts:\" in " + right +
                       "\nrowlark-cli: no pair could be compared; no report was written, and "
                       "report.xlsx is left as it was\n");
  EXPECT_EQ(slurp(dir / "report.xlsx"), "the old report");

  r = run({left, right, "-p", "nosuch:nosuch"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.ends_with("rowlark-cli: no pair could be compared; no report was written\n"))
      << r.err;
  EXPECT_EQ(made_files(), std::vector<std::string>{"report.xlsx"});

  r = run(
      {left, right, "-q", "-p", "nosuch:Stock", "-p", "Stock:Stock:1.00:A-C", "-o", "report.xlsx"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(xlsx_valid(dir / "report.xlsx"));
  EXPECT_EQ(read_xlsx(dir / "report.xlsx")->sheet(1).title(), "sh01");
}

// Runs the tool in `folder` with its stdout on `out` (and stderr into `err`).
int run_with_stdout(const fs::path& folder, const std::vector<std::string>& args, int out,
                    const fs::path& err) {
  std::vector<std::string> argv = {cli.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const std::string err_path = err.string();
  pid_t pid = fork();
  if (pid == 0) {
    as_a_shell_starts_it();
    ::signal(SIGPIPE, SIG_DFL);
    int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::chdir(folder.c_str()) != 0 || e < 0 || ::dup2(out, 1) < 0 || ::dup2(e, 2) < 0) _exit(120);
    ::execv(raw[0], raw.data());
    _exit(121);
  }
  return pid < 0 ? -1 : wait_for(pid);
}

// A summary nobody can read is trouble, said on stderr: a pipe closed by its reader does not kill
// the tool, and a full disk is not passed over in silence.
TEST_F(Cli, ASummaryThatCannotBeWrittenIsTrouble) {
  scoped_env log_dir("TMPDIR", tmp.string());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const fs::path err = tmp / "err.txt";
  EXPECT_EQ(run_with_stdout(dir, {left, right, "-o", "piped.xlsx"}, fds[1], err), 2);
  ::close(fds[1]);
  EXPECT_EQ(slurp(err), "rowlark-cli: sheet \"Notes\" is only in " + left +
                            "; not compared\nrowlark-cli: sheet \"Drafts\" is only in " + right +
                            "; not compared\nrowlark-cli: cannot write to stdout: " +
                            std::strerror(EPIPE) + "\n");
  EXPECT_TRUE(xlsx_valid(dir / "piped.xlsx"));  // the report itself was saved

  int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  for (const auto& args : {std::vector<std::string>{left, right, "--json", "-o", "full.xlsx"},
                           std::vector<std::string>{"--help"}}) {
    EXPECT_EQ(run_with_stdout(dir, args, full, err), 2) << args[0];
    EXPECT_EQ(slurp(err).substr(slurp(err).rfind("rowlark-cli: ")),
              "rowlark-cli: cannot write to stdout: " + std::string(std::strerror(ENOSPC)) + "\n");
  }
  ::close(full);
}

TEST_F(Cli, DefaultNamesTakenAreSkippedAndAFailedRunLeavesNone) {
  std::time_t now = std::time(nullptr);
  std::set<std::string> taken;
  for (std::time_t t = now - 1; t <= now + 60; ++t) {
    std::string name = default_report_name(t);
    for (const std::string& n : {name, name.substr(0, name.size() - 5) + "-1.xlsx"}) {
      std::ofstream(dir / n) << "taken";
      taken.insert(n);
    }
  }
  cli_result r = run({left, right, "-p", "Stock:Stock"});
  ASSERT_EQ(r.status, 1) << r.err;
  std::vector<std::string> made;
  for (const std::string& f : made_files())
    if (!taken.count(f)) made.push_back(f);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(std::regex_match(made[0], std::regex(R"(\d{12}_rowlark_result-2\.xlsx)"))) << made[0];
  EXPECT_TRUE(r.out.ends_with("\nreport=" + (dir / made[0]).string() + "\n")) << r.out;
  EXPECT_TRUE(xlsx_valid(dir / made[0]));
  for (const std::string& n : taken) EXPECT_EQ(slurp(dir / n), "taken") << n;
  // The log's last word on the save names the file that holds the report.
  const std::vector<std::string> log = log_messages();
  auto saved = std::find_if(log.rbegin(), log.rend(),
                            [](const std::string& m) { return m.ends_with(" に保存しました"); });
  ASSERT_NE(saved, log.rend());
  EXPECT_EQ(*saved, "-, " + (dir / made[0]).string() + " に保存しました");

  for (const std::string& n : taken) fs::remove(dir / n);
  fs::remove(dir / made[0]);
  r = run({(dir / "gone.xlsx").string(), right});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(made_files(), std::vector<std::string>{});
}

// Runs started together take their names in the same second: each reserves its own.
TEST_F(Cli, RunsStartedTogetherNeverShareADefaultName) {
  constexpr int runs = 6;
  std::vector<pid_t> pids;
  for (int i = 0; i < runs; ++i)
    pids.push_back(start({left, right, "-p", "Stock:Stock"}, "run" + std::to_string(i)));
  std::set<std::string> reports;
  for (int i = 0; i < runs; ++i) {
    EXPECT_EQ(wait_for(pids[i]), 1) << slurp(tmp / ("run" + std::to_string(i) + ".err"));
    std::string out = slurp(tmp / ("run" + std::to_string(i) + ".out"));
    std::size_t at = out.find("report=");
    ASSERT_NE(at, std::string::npos) << out;
    reports.insert(out.substr(at + 7, out.size() - at - 8));
  }
  EXPECT_EQ(reports.size(), static_cast<std::size_t>(runs));
  EXPECT_EQ(made_files().size(), static_cast<std::size_t>(runs));
  for (const std::string& report : reports) {
    auto wb = read_xlsx(report);
    EXPECT_EQ(flagged_rows(wb->sheet(1)), 6) << report;
    EXPECT_TRUE(xlsx_valid(report));
  }
}

bool holds_temporary(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".tmp") != std::string::npos) return true;
  return false;
}

TEST_F(Cli, ASignalDuringTheSaveLeavesNoPartialFileAndTheOldReport) {
  write_edited_pair(left, right, 80000);
  std::ofstream(dir / "report.xlsx") << "the old report";
  const struct {
    int sig;
    bool default_name;
  } cases[] = {{SIGTERM, false}, {SIGINT, true}, {SIGHUP, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    std::vector<std::string> args = {left, right, "-p", "Data:Data"};
    if (!c.default_name) args.insert(args.end(), {"-o", "report.xlsx"});
    pid_t pid = start(args, "killed");
    auto give_up = std::chrono::steady_clock::now() + 120s;
    while (!holds_temporary(dir) && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(holds_temporary(dir)) << "the save never started";
    // Stopped at once, the save cannot end before the signal is there when it goes on.
    ::kill(pid, SIGSTOP);
    ::kill(pid, c.sig);
    ::kill(pid, SIGCONT);
    EXPECT_EQ(wait_for(pid), 1000 + c.sig) << slurp(tmp / "killed.err");
    EXPECT_EQ(made_files(), std::vector<std::string>{"report.xlsx"});
    EXPECT_EQ(slurp(dir / "report.xlsx"), "the old report");
  }
  // A later run to the same report is not stopped by anything the others left (small sources:
  // validating a report of this size takes long).
  write_book(tmp / "l.xlsx", {{"Data", stock_left}});
  write_book(tmp / "r.xlsx", {{"Data", stock_right}});
  cli_result r =
      run({(tmp / "l.xlsx").string(), (tmp / "r.xlsx").string(), "-q", "-o", "report.xlsx"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(made_files(), std::vector<std::string>{"report.xlsx"});
  EXPECT_TRUE(xlsx_valid(dir / "report.xlsx"));
}

// SIGKILL gives no handler a chance: a run killed while it saves under the default name leaves
// its temporary file (the next save to that name removes it) but never the name itself, empty.
TEST_F(Cli, AKillDuringTheSaveLeavesNoDefaultNamedFile) {
  write_edited_pair(left, right, 80000);
  pid_t pid = start({left, right, "-p", "Data:Data"}, "killed");
  auto give_up = std::chrono::steady_clock::now() + 120s;
  while (!holds_temporary(dir) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(holds_temporary(dir)) << "the save never started";
  ::kill(pid, SIGKILL);
  EXPECT_EQ(wait_for(pid), 1000 + SIGKILL);
  const std::vector<std::string> left_behind = made_files();
  ASSERT_EQ(left_behind.size(), 1u);
  EXPECT_TRUE(std::regex_match(left_behind[0],
                               std::regex(R"(\d{12}_rowlark_result\.xlsx\.tmp[A-Za-z0-9]{6})")))
      << left_behind[0];
}

// What a run writes to a terminal, as the terminal receives it.
cli_result run_on_terminal(const fs::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {cli.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    as_a_shell_starts_it();
    if (::chdir(folder.c_str()) != 0) _exit(120);
    ::execv(raw[0], raw.data());
    _exit(121);
  }
  cli_result r;
  if (pid < 0) return r;
  char buf[4096];
  for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) r.out.append(buf, n);
  ::close(master);
  r.status = wait_for(pid);
  return r;
}

TEST_F(Cli, ProgressShowsOnATerminalOnlyAndIsErasedBeforeTheSummary) {
  scoped_env log_dir("TMPDIR", tmp.string());
  cli_result r = run_on_terminal(dir, {left, right, "-p", "Stock:Stock", "-o", "r.xlsx"});
  EXPECT_EQ(r.status, 1) << r.out;
  for (const char* shown : {"\rrowlark-cli: reading L and R ... 0%\x1b[K",
                            "\rrowlark-cli: aligning pair 1 of 1 ... 100%\x1b[K",
                            "\rrowlark-cli: writing the report ... 0%\x1b[K"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << " in " << r.out;
  const std::size_t erased = r.out.rfind("\r\x1b[K");
  ASSERT_NE(erased, std::string::npos) << r.out;
  EXPECT_TRUE(r.out.substr(erased + 4).starts_with("pair=1 detail_sheet=sh00 ")) << r.out;
  EXPECT_TRUE(xlsx_valid(dir / "r.xlsx"));

  r = run_on_terminal(dir, {left, right, "-q", "-p", "Stock:Stock", "-o", "r.xlsx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace rowlark::testing

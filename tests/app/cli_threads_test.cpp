// --threads: the report is the same for any budget, and a run never holds more threads than it.
// On a generated pair whose sheets span many deflate blocks, reader pieces, writer blocks, key
// slices and search blocks, so that every stage that shares out work does so.
#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "tests/app/cli_fixture.h"
#include "tests/support/report_parts.h"

namespace rowlark::testing {
namespace {

void expect_same_parts(const fs::path& a, const fs::path& b) {
  const auto pa = report_parts(a), pb = report_parts(b);
  ASSERT_FALSE(pa.empty()) << a;
  ASSERT_EQ(pa.size(), pb.size()) << a << " and " << b << " hold different parts";
  for (std::size_t i = 0; i < pa.size(); ++i) {
    ASSERT_EQ(pa[i].first, pb[i].first) << a << " and " << b << " hold different parts";
    EXPECT_TRUE(without_times(pa[i].second) == without_times(pb[i].second))
        << pa[i].first << " differs between " << a << " and " << b;
  }
}

class CliThreads : public Cli {};

// One thread, four, and the default (the cores), on the examples and on the generated pair at
// 1.00 and at 0.85 (the search for similar rows shares out its probes only below 1.00).
TEST_F(CliThreads, EveryBudgetWritesTheSameReport) {
  const fs::path examples = source_dir() / "examples";
  const fs::path big = generated_pair(9000, 20);
  struct input {
    fs::path left, right;
    std::vector<std::string> pairs;
  };
  const input inputs[] = {
      {examples / "left.xlsx", examples / "right.xlsx", {}},
      {big / "L.xlsx", big / "R.xlsx", {"-p", "Data:Data:1.00", "-p", "Data:Data:0.85"}},
  };
  int k = 0;
  for (const input& in : inputs) {
    std::vector<fs::path> reports;
    for (const char* threads : {"1", "4", ""}) {
      reports.push_back(dir / ("report" + std::to_string(k++) + ".xlsx"));
      std::vector<std::string> args = {in.left.string(), in.right.string(), "-q", "-o",
                                       reports.back().string()};
      args.insert(args.end(), in.pairs.begin(), in.pairs.end());
      if (*threads) args.insert(args.end(), {"--threads", threads});
      const cli_result r = run(args);
      ASSERT_LE(r.status, 1) << r.err;
    }
    EXPECT_TRUE(xlsx_valid(reports[0]));
    expect_same_parts(reports[0], reports[1]);
    expect_same_parts(reports[0], reports[2]);
  }
}

// The threads of the process, sampled as it runs: the budget's, the main thread among them, and
// one more at most for a signal thread where the tool has one. Counted, never timed.
TEST_F(CliThreads, ARunNeverHoldsMoreThreadsThanItsBudget) {
  const fs::path big = generated_pair(9000, 20);
  for (int threads : {1, 3}) {
    const pid_t pid = start({(big / "L.xlsx").string(), (big / "R.xlsx").string(), "-q", "-o",
                             (dir / "report.xlsx").string(), "-p", "Data:Data:0.85", "--threads",
                             std::to_string(threads)},
                            "run" + std::to_string(threads));
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::size_t most = 0, samples = 0;
    for (;;) {
      std::error_code ec;
      std::size_t n = 0;
      for (auto it = fs::directory_iterator(tasks, ec); !ec && it != fs::directory_iterator();
           it.increment(ec))
        ++n;
      if (ec || n == 0) break;
      std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
      if (stat.find(") Z") != std::string::npos) break;  // exited, not yet waited for
      most = std::max(most, n);
      ++samples;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_LE(wait_for(pid), 1);
    EXPECT_GT(samples, 10u) << "the run ended before it could be watched";
    EXPECT_LE(most, static_cast<std::size_t>(threads) + 1) << "--threads " << threads;
    if (threads > 1) {
      EXPECT_GE(most, 2u) << "--threads " << threads << " ran on one thread";
    }
  }
}

// Waits at most `limit` for a child; its status as wait_for() gives it, or -2 when it was still
// running and had to be killed.
int wait_at_most(pid_t pid, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(pid, SIGKILL);
      wait_for(pid);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// A small address space (ulimit -v) runs out where threads start and where rows are read, made and
// written: the run never hangs waiting for a thread that did not start, and ends with a report
// or with a line that says what could not be done. Several budgets and limits, with the pairs
// named and found by title (read before the run), so that the failures fall at different steps.
TEST_F(CliThreads, ASmallAddressSpaceNeverHangsTheRun) {
  const fs::path big = generated_pair(9000, 20);
  const struct {
    int threads;
    rlim_t megabytes;
    bool by_title;
  } cases[] = {{4, 60, true},    {15, 60, true},   {15, 100, true},   {64, 140, true},
               {4, 60, false},   {15, 60, false},  {15, 100, false},  {64, 140, false},
               {64, 400, false}, {15, 800, false}, {256, 1000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("--threads " + std::to_string(c.threads) + " in " + std::to_string(c.megabytes) +
                 " MB" + (c.by_title ? ", pairs by title" : ""));
    std::vector<std::string> args = {(big / "L.xlsx").string(),
                                     (big / "R.xlsx").string(),
                                     "-q",
                                     "-o",
                                     (dir / "report.xlsx").string(),
                                     "--threads",
                                     std::to_string(c.threads)};
    if (!c.by_title) args.insert(args.end(), {"-p", "Data:Data:0.85"});
    const pid_t pid = start(args, "limited", c.megabytes << 20);
    const int status = wait_at_most(pid, std::chrono::seconds(60));
    const std::string err = slurp(tmp / "limited.err");
    ASSERT_NE(status, -2) << "the run hung";
    if (status == 1) continue;
    ASSERT_EQ(status, 2) << err;
    EXPECT_TRUE(std::regex_match(err, std::regex("rowlark-cli: [^\n]*not enough memory to [^\n]*"
                                                 "\n")))
        << err;
  }
  fs::remove(dir / "report.xlsx");
}

}  // namespace
}  // namespace rowlark::testing

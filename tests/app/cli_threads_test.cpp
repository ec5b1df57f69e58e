// --threads: the report is the same for any budget, and a run never holds more threads than it.
// On a generated pair whose sheets span many deflate blocks, reader pieces, writer blocks, key
// slices and search blocks, so that every stage that shares out work does so.
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include "tests/app/cli_fixture.h"

namespace rowlark::testing {
namespace {

// Every part of a package, inflated, by name; the two texts that tell when the report was made
// (the closing line of the summary, the first sheet, and the core properties' dates) are blanked.
std::map<std::string, std::string> inflated_parts(const fs::path& file) {
  std::map<std::string, std::string> parts;
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  EXPECT_NE(z, nullptr) << file << ": libzip error " << err;
  if (!z) return parts;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(f, bytes.data(), st.size), static_cast<zip_int64_t>(st.size)) << st.name;
    zip_fclose(f);
    parts[st.name] = std::move(bytes);
  }
  zip_discard(z);
  static const std::regex made_at(
      " on \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\. It took [0-9:.]+");
  static const std::regex dated("<dcterms:(created|modified)([^>]*)>[^<]*<");
  std::string& summary = parts["xl/worksheets/sheet1.xml"];
  summary = std::regex_replace(summary, made_at, " on (when). It took (time)");
  std::string& core = parts["docProps/core.xml"];
  core = std::regex_replace(core, dated, "<dcterms:$1$2>(when)<");
  return parts;
}

void expect_same_parts(const fs::path& a, const fs::path& b) {
  const auto pa = inflated_parts(a), pb = inflated_parts(b);
  ASSERT_FALSE(pa.empty());
  std::vector<std::string> na, nb;
  for (const auto& p : pa) na.push_back(p.first);
  for (const auto& p : pb) nb.push_back(p.first);
  ASSERT_EQ(na, nb) << a << " and " << b << " hold different parts";
  for (const auto& [name, bytes] : pa)
    EXPECT_TRUE(bytes == pb.at(name)) << name << " differs between " << a << " and " << b;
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

}  // namespace
}  // namespace rowlark::testing

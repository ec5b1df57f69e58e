#include "diag/dlog.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <process.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace rowlark {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

long line_count(const fs::path& p) {
  std::string s = slurp(p);
  return static_cast<long>(std::count(s.begin(), s.end(), '\n'));
}

// Where the log goes: the temporary folder, which TMPDIR names on POSIX and TMP on Windows.
#ifdef _WIN32
constexpr const char* temp_variable = "TMP";
#else
constexpr const char* temp_variable = "TMPDIR";
#endif

class DlogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::scratch_dir();
    env_ = std::make_unique<testing::scoped_env>(temp_variable, dir_.string());
    dlog_reset();
  }
  void TearDown() override { dlog_reset(); }
  fs::path current() const { return dir_ / "rowlark.log"; }
  fs::path old() const { return dir_ / "rowlark_old.log"; }
  void write_lines(const fs::path& p, int n) {
    std::ofstream out(p, std::ios::binary);
    for (int i = 0; i < n; ++i) out << "old line " << i << "\n";
  }

  fs::path dir_;
  std::unique_ptr<testing::scoped_env> env_;
};

TEST_F(DlogTest, FirstRecordCreatesTheFileInTheRecordFormat) {
  unsigned line = __LINE__ + 1;
  dlog("-, --- start");
  std::string text = slurp(current());
  char num[8];
  std::snprintf(num, sizeof num, "%04u", line);
  std::regex form(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d, )" + std::string(num) + R"(, -, --- start\n)");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
}

TEST_F(DlogTest, MessageWithLineBreakIsWrittenUnchanged) {
  dlog("-, one\ntwo");
  std::string text = slurp(current());
  EXPECT_NE(text.find(", -, one\ntwo\n"), std::string::npos);
  EXPECT_EQ(line_count(current()), 2);
}

// A hostile workbook's 30 MB sheet name, quoted in a message, costs the log a few KB.
TEST_F(DlogTest, ALongMessageIsCutToItsHeadAndTail) {
  std::string name = "<" + std::string(30 << 20, 'n') + ">";
  dlog("e, pair 1 (" + name + "/" + name + "): cannot be compared");
  std::string text = slurp(current());
  EXPECT_LT(text.size(), 4096u);
  EXPECT_NE(text.find(", e, pair 1 (<nnn"), std::string::npos) << text.substr(0, 80);
  EXPECT_NE(text.find("nnn...nnn"), std::string::npos);
  EXPECT_TRUE(text.ends_with("nnn>): cannot be compared\n")) << text.substr(text.size() - 80);
  EXPECT_EQ(line_count(current()), 1);
}

TEST_F(DlogTest, RotatesAfterExactly1001RecordsReplacingAnOlderLog) {
  write_lines(old(), 3);
  for (int i = 0; i < 1000; ++i) dlog("-, r");
  EXPECT_EQ(line_count(current()), 1000);
  EXPECT_EQ(line_count(old()), 3);
  dlog("-, r");
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_EQ(line_count(old()), 1001);
  dlog("-, after");
  EXPECT_EQ(line_count(current()), 1);
}

// A rename that fails (here the older log's name is taken by a folder that cannot be removed)
// leaves the log growing; the count starts again, so the next try comes 1001 records later, not
// at the next record.
TEST_F(DlogTest, FailedRotationIsTriedAgainOnlyAFullLogLater) {
  fs::create_directories(old() / "blocked");
  for (int i = 0; i < 1001; ++i) dlog("-, r");
  EXPECT_EQ(line_count(current()), 1001);
  fs::remove_all(old());
  for (int i = 0; i < 1000; ++i) dlog("-, r");
  EXPECT_EQ(line_count(current()), 2001);
  EXPECT_FALSE(fs::exists(old()));
  dlog("-, r");
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_EQ(line_count(old()), 2002);
}

TEST_F(DlogTest, CountsAnExistingLogOnTheFirstCall) {
  write_lines(current(), 1000);
  dlog("-, one more");
  EXPECT_FALSE(fs::exists(current()));
  EXPECT_EQ(line_count(old()), 1001);
}

TEST_F(DlogTest, UnreadableLogIsWrittenAndRotatedAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "a log its user may write but not read is made with POSIX modes";
#else
  // Root reads any file, so the check runs in a child that gives up its rights. The child must
  // reach the log's folder wherever the checkout lies (a clone inside a folder only root may
  // enter, say), so the test makes its own folder in the system's temporary directory.
  std::string pattern = (fs::path(P_tmpdir) / "rowlark-dlog-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  struct removed {
    fs::path p;
    ~removed() { fs::remove_all(p); }
  } cleanup{folder};
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  dir_ = folder;
  env_.reset();
  env_ = std::make_unique<testing::scoped_env>("TMPDIR", dir_.string());
  dlog_reset();
  write_lines(current(), 2);
  ASSERT_EQ(::chmod(current().c_str(), 0222), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    dlog("-, written");
    _exit(fs::exists(current()) ? 1 : fs::exists(old()) ? 0 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::chmod(old().c_str(), 0644);
  EXPECT_EQ(line_count(old()), 3);
#endif
}

TEST_F(DlogTest, UnwritableLogNeverReachesTheCaller) {
  fs::create_directories(current());  // a folder where the file should be
  EXPECT_NO_THROW(dlog("-, dropped"));
  EXPECT_TRUE(fs::is_directory(current()));
}

TEST_F(DlogTest, ConcurrentWritersNeitherTearRecordsNorLoseCount) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        dlog("-, thread " + std::to_string(t) + " record " + std::to_string(i) +
             std::string(100, 'x'));
    });
  for (auto& th : threads) th.join();
  // 1600 records: one rotation at 1001 leaves 599 in the current log.
  EXPECT_EQ(line_count(old()), 1001);
  EXPECT_EQ(line_count(current()), 599);
  std::regex rec(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d, \d{4,}, -, thread \d record \d+x{100})");
  for (const fs::path& p : {old(), current()}) {
    std::istringstream in(slurp(p));
    for (std::string line; std::getline(in, line);)
      ASSERT_TRUE(std::regex_match(line, rec)) << line;
  }
}

// A message of one of the logging processes below: every eighth longer than 8 KB, more than a
// pipe writes at once and more than a stdio buffer holds.
std::string process_message(int process, int record) {
  // As long as a record may be, and short ones between.
  std::size_t size = record % 8 == 0 ? 950 + process : 40 + record;
  return "-, process " + std::to_string(process) + " record " + std::to_string(record) + " " +
         std::string(size, 'x');
}

constexpr int processes = 20, records = 40;

void write_records(int process) {
  dlog_reset();
  for (int i = 0; i < records; ++i) dlog(process_message(process, i));
}

#ifdef _WIN32
// On Windows each writer is this program started again with ROWLARK_DLOG_WRITER set: it waits
// for the file ROWLARK_DLOG_GO names, so that all start together, writes its records and ends
// before any test runs.
[[maybe_unused]] const bool is_writer = [] {
  const char* process = std::getenv("ROWLARK_DLOG_WRITER");
  const char* go = std::getenv("ROWLARK_DLOG_GO");
  if (!process || !go) return false;
  for (int waited = 0; !fs::exists(go); ++waited) {
    if (waited > 60000) std::_Exit(2);
    Sleep(1);
  }
  write_records(std::atoi(process));
  std::_Exit(0);
}();

// Starts the writers, lets them go together, and checks that each ended well.
void run_writers(const fs::path& dir) {
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const fs::path go = dir / "go";
  testing::scoped_env go_env("ROWLARK_DLOG_GO", go.string());
  std::vector<intptr_t> children;
  for (int p = 0; p < processes; ++p) {
    testing::scoped_env writer("ROWLARK_DLOG_WRITER", std::to_string(p));
    const wchar_t* argv[] = {L"dlog_test", nullptr};
    const intptr_t child = _wspawnv(_P_NOWAIT, self.c_str(), argv);
    ASSERT_NE(child, -1);
    children.push_back(child);
  }
  std::ofstream{go};
  for (intptr_t child : children) {
    int status = -1;
    ASSERT_EQ(_cwait(&status, child, 0), child);
    EXPECT_EQ(status, 0);
  }
}
#else
void run_writers(const fs::path&) {
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char c;
      if (::read(start[0], &c, 1) != 0) _exit(2);  // returns at once when the parent closes it
      write_records(p);
      _exit(0);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);  // all start together
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}
#endif

TEST_F(DlogTest, ProcessesSideBySideLoseNoRecordAndTearNoneAcrossTheRotation) {
  constexpr int before = 900;
  write_lines(current(), before);
  run_writers(dir_);
  ASSERT_FALSE(HasFatalFailure());

  // One rotation: the old log holds the 1001st line and what writers already had open then.
  EXPECT_GE(line_count(old()), 1001);
  EXPECT_LT(line_count(current()), 1000);
  std::vector<int> seen_before(before), seen(processes * records);
  // The head of a record only: std::regex recurses along a match, and a long record's characters
  // would overflow a Windows main thread's stack of 2 MB. The comparison below checks the rest.
  const std::regex rec(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d, \d{4,}, -, process (\d+) record (\d+) )");
  const std::regex old_line(R"(old line (\d+))");
  for (const fs::path& p : {old(), current()}) {
    std::istringstream in(slurp(p));
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_match(line, m, old_line)) {
        ++seen_before.at(std::stoul(m[1]));
        continue;
      }
      const std::string head = line.substr(0, line.find(" x") + 1);
      ASSERT_TRUE(std::regex_match(head, m, rec)) << line.substr(0, 200);
      int process = std::stoi(m[1]), record = std::stoi(m[2]);
      ASSERT_EQ("-, " + line.substr(line.find("process ")), process_message(process, record));
      ++seen.at(static_cast<std::size_t>(process * records + record));
    }
  }
  EXPECT_EQ(std::count(seen_before.begin(), seen_before.end(), 1), before);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), processes * records);
}

// Last in the file: the #line directives renumber everything after them.
TEST_F(DlogTest, LineNumbersArePaddedToFourDigitsOrPrintInFull) {
#line 57
  dlog("-, fifty-seven");
#line 12345
  dlog("-, big");
  std::string text = slurp(current());
  EXPECT_NE(text.find(", 0057, -, fifty-seven\n"), std::string::npos) << text;
  EXPECT_NE(text.find(", 12345, -, big\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace rowlark

#include "tests/support/test_support.h"

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace rowlark::testing {

namespace fs = std::filesystem;

fs::path scratch_dir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
  for (char& ch : name)
    if (ch == '/') ch = '_';
  fs::path dir = fs::path(ROWLARK_BINARY_DIR) / "test-scratch" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

int run_command(const std::string& command, std::string& output) {
  output.clear();
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::size_t got;
  while ((got = std::fread(buf.data(), 1, buf.size(), p)) > 0) output.append(buf.data(), got);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_shared(const char* what) {
  if (fs::exists(shared_dir() / "tools" / "xlsx-validate") &&
      fs::is_directory(shared_dir() / "corpus"))
    return true;
  std::printf(
      "[  SKIPPED ] %s: %s holds no tools/xlsx-validate and corpus/ (a clone without "
      "../shared beside it)\n",
      what, shared_dir().string().c_str());
  return false;
}

::testing::AssertionResult xlsx_valid(const fs::path& file) {
  fs::path tool = shared_dir() / "tools" / "xlsx-validate";
  if (!fs::exists(tool)) {
    // Everything else the test checks still runs; only this validation is left out.
    std::printf(
        "[   NOTE   ] validation of %s skipped: %s is missing (a clone without ../shared "
        "beside it)\n",
        file.filename().string().c_str(), tool.string().c_str());
    return ::testing::AssertionSuccess();
  }
  std::string out;
  int rc = run_command("python3 '" + tool.string() + "' -q '" + file.string() + "'", out);
  if (rc == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << file << " is not valid (exit " << rc << "):\n" << out;
}

scoped_env::scoped_env(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  setenv(name, value.c_str(), 1);
}

scoped_env::~scoped_env() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

}  // namespace rowlark::testing

/*
 * Gives tests their surroundings: a clean folder per test, executors that live until the program
 * ends, and a way to run shell commands and the workbook validator. xlsx_valid() goes through
 * run_command() and counts a missing validator as success, so it never fails a test for that;
 * have_shared() lets a test ask beforehand and skip itself.
 */
#include "tests/support/test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace rowlark::testing {

namespace fs = std::filesystem;

executor* thread_budget(unsigned threads) {
  // One executor per thread count, held by pointer so that the address handed out stays valid as
  // the map grows. The map has no lock: call from one thread at a time.
  static std::map<unsigned, std::unique_ptr<executor>> made;
  if (threads == 0) return nullptr;
  std::unique_ptr<executor>& e = made[threads];
  if (!e) e = std::make_unique<executor>(threads);
  return e.get();
}

fs::path scratch_dir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
  // Parameterized tests have slashes in their names; underscores keep the folder one level deep.
  for (char& ch : name)
    if (ch == '/') ch = '_';
  fs::path dir = fs::path(ROWLARK_BINARY_DIR) / "test-scratch" / name;
  // A second call in one test returns the same folder and empties it again.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

int run_command(const std::string& command, std::string& output) {
  output.clear();
#ifdef _WIN32
  // cmd.exe's, which gives the exit status itself.
  std::FILE* p = _popen((command + " 2>&1").c_str(), "rb");
#else
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
#endif
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::size_t got;
  while ((got = std::fread(buf.data(), 1, buf.size(), p)) > 0) output.append(buf.data(), got);
#ifdef _WIN32
  return _pclose(p);
#else
  // pclose() gives a wait status, not the exit code. A command ended by a signal yields -1, as
  // when popen() fails.
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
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
#ifdef _WIN32
  // The validator is a Python program of the Linux machine, which Wine does not start; the
  // Windows build's reports are validated by windows_build_test there.
  std::printf("[   NOTE   ] validation of %s skipped: the validator does not run on Windows\n",
              file.filename().string().c_str());
  return ::testing::AssertionSuccess();
#endif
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
  // The single quotes keep a path with spaces in one piece.
  int rc = run_command("python3 '" + tool.string() + "' -q '" + file.string() + "'", out);
  if (rc == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << file << " is not valid (exit " << rc << "):\n" << out;
}

}  // namespace rowlark::testing

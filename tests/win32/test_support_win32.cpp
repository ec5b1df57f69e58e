// The tests' shared helpers (tests/support/test_support.h) that differ for a Windows test
// program run under Wine: scratch folders in the folder the Linux side gives
// (ROWLARK_WIN32_TEST_OUT), and validation left to that side, which validates every report found
// there once the program ends (tests/win32/run_window_test.sh).
#include <cstdio>
#include <cstdlib>

#include "tests/support/test_support.h"

namespace rowlark::testing {

namespace fs = std::filesystem;

namespace {

fs::path out_dir() {
  const char* out = std::getenv("ROWLARK_WIN32_TEST_OUT");
  return out && *out ? fs::path(out) : fs::temp_directory_path() / "rowlark_win32_test";
}

}  // namespace

fs::path scratch_dir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
  for (char& ch : name)
    if (ch == '/') ch = '_';
  fs::path dir = out_dir() / "scratch" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

int run_command(const std::string& command, std::string& output) {
  output.clear();
  std::FILE* p = _popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, got);
  return _pclose(p);
}

bool have_shared(const char* what) {
  std::printf("[  SKIPPED ] %s: the shared corpus is not read from Windows\n", what);
  return false;
}

// A copy goes where the Linux side validates it; the file itself may be removed or replaced by
// the test before then.
::testing::AssertionResult xlsx_valid(const fs::path& file) {
  static int copies = 0;
  fs::path dir = out_dir() / "validate";
  std::error_code ec;
  if (copies == 0) fs::remove_all(dir, ec);  // an earlier run's
  fs::create_directories(dir, ec);
  fs::path copy = dir / (std::to_string(++copies) + "_" + file.filename().string());
  if (!fs::copy_file(file, copy, ec))
    return ::testing::AssertionFailure()
           << file << " cannot be copied for validation: " << ec.message();
  return ::testing::AssertionSuccess();
}

}  // namespace rowlark::testing

// The tests' shared helpers (tests/support/test_support.h) for a Windows test program run under
// Wine: scratch folders in the folder the Linux side gives (ROWLARK_WIN32_TEST_OUT), and
// validation left to that side, which validates every report found there once the program ends
// (tests/win32/run_window_test.sh).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/support/test_support.h"
#include "xlsx/model/workbook.h"
#include "xlsx/write/writer.h"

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

scoped_env::scoped_env(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  _putenv_s(name, value.c_str());
}

scoped_env::~scoped_env() {
  _putenv_s(name_.c_str(), had_ ? old_.c_str() : "");
}

void write_book(const fs::path& path,
                const std::vector<std::pair<std::string, sheet_rows>>& sheets) {
  auto wb = workbook::create();
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    worksheet& ws = i == 0 ? wb->sheet(0) : wb->add_sheet(sheets[i].first);
    if (i == 0) ws.set_title(sheets[i].first);
    const sheet_rows& rows = sheets[i].second;
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        ws.set_value(static_cast<int>(r + 1), static_cast<int>(c + 1), rows[r][c]);
  }
  write_xlsx(*wb, path);
}

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> workbooks_in(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::is_directory(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string ext = e.path().extension().string();
    if (ext == ".xlsx" || ext == ".xlsm") out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace rowlark::testing

#include "tests/support/test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "xlsx/model/workbook.h"
#include "xlsx/write/writer.h"

namespace rowlark::testing {

namespace fs = std::filesystem;

executor* thread_budget(unsigned threads) {
  static std::map<unsigned, std::unique_ptr<executor>> made;
  if (threads == 0) return nullptr;
  std::unique_ptr<executor>& e = made[threads];
  if (!e) e = std::make_unique<executor>(threads);
  return e.get();
}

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
  int rc = run_command("python3 '" + tool.string() + "' -q '" + file.string() + "'", out);
  if (rc == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << file << " is not valid (exit " << rc << "):\n" << out;
}

scoped_env::scoped_env(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  set(value.c_str());
}

scoped_env::~scoped_env() {
  set(had_ ? old_.c_str() : nullptr);
}

void scoped_env::set(const char* value) {
#ifdef _WIN32
  _putenv_s(name_.c_str(), value ? value : "");  // an empty value removes the variable
#else
  if (value)
    setenv(name_.c_str(), value, 1);
  else
    unsetenv(name_.c_str());
#endif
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

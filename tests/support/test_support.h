// Helpers the tests share: scratch folders and the workbook validator.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "exec/executor.h"

namespace rowlark::testing {

// A fresh, empty folder under the build tree, named after the running test.
std::filesystem::path scratch_dir();

// A budget of `threads` kept for the whole test program, so that what a test makes on it may
// outlive the test's scope; 0 gives none.
executor* thread_budget(unsigned threads);

// Runs the shared xlsx-validate on a file; fails with its output when the file is not valid. On a
// clone without ../shared the validation is skipped with a note, and the caller's other checks
// run as ever.
::testing::AssertionResult xlsx_valid(const std::filesystem::path& file);

// Runs a shell command and returns its exit status, with its output in `output`.
int run_command(const std::string& command, std::string& output);

// Sets an environment variable for the life of the object.
class scoped_env {
 public:
  scoped_env(const char* name, const std::string& value);
  ~scoped_env();
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  void set(const char* value);  // none removes it
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// A workbook with the given sheets, each filled with texts from A1 on.
using sheet_rows = std::vector<std::vector<std::string>>;
void write_book(const std::filesystem::path& path,
                const std::vector<std::pair<std::string, sheet_rows>>& sheets);

// L and R with one sheet "Data" of `rows` rows of 8 texts, every tenth row of R edited: sources
// whose report takes a while to save, for tests that stop a run in the middle of its save.
void write_edited_pair(const std::filesystem::path& left, const std::filesystem::path& right,
                       int rows);

// A file's bytes; the names in a folder, sorted.
std::string file_bytes(const std::filesystem::path& file);
std::vector<std::string> folder_entries(const std::filesystem::path& dir);

inline std::filesystem::path shared_dir() {
  return ROWLARK_SHARED_DIR;
}
// Whether ../shared (the validator and the corpus) is there; when not, says so, naming `what`
// is left out. Tests that need it GTEST_SKIP() then.
bool have_shared(const char* what);
// The workbooks (.xlsx, .xlsm) in `folder` by name, sorted; none when there is no such folder.
std::vector<std::string> workbooks_in(const std::filesystem::path& folder);
inline std::filesystem::path source_dir() {
  return ROWLARK_SOURCE_DIR;
}

}  // namespace rowlark::testing
